/*
 * Queues filtered events, uploads them as one JSON batch at a time and decides from the answer
 * what happens next. An enqueued event arms a timer; when it fires, the whole queue becomes a
 * batch, and the answer is posted back to the executor, where the failure state is updated and the
 * next flush armed. Two counters tell whether a late callback still counts: the flush ticket
 * changes with each cancel or re-arm, the consent generation with each change of consent. Nothing
 * is queued until consent is switched on.
 */
#include "diagnostics/RemoteDiagnosticsService.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <nlohmann/json.hpp>

#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/Uuid.h"
#include "platform/http/UrlComponents.h"

namespace harlune {

namespace {

// "%.2f" without the locale.
std::string twoDecimals(double value) {
    // Callers must pass values whose text fits 64 characters; 4.5 comes out as "4.50".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

}  // namespace

double RemoteDiagnosticsService::randomJitter() {
    // One engine per thread, seeded on that thread's first call, so concurrent callers share no
    // generator state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // uniform_real_distribution leaves out its upper end; the next number up puts 0.5 s back in.
    std::uniform_real_distribution<double> distribution(
        0.0, std::nextafter(maxJitterSeconds, std::numeric_limits<double>::infinity()));
    // Rounding inside the distribution can yield the widened upper bound itself, which this brings
    // back to 0.5.
    return std::min(distribution(engine), maxJitterSeconds);
}

std::shared_ptr<RemoteDiagnosticsService> RemoteDiagnosticsService::create(
    platform::Executor& executor, std::shared_ptr<platform::HttpClient> session,
    std::shared_ptr<LocalDiagnosticsStore> localStore, std::string_view installIdentifier,
    std::optional<std::string> endpoint, platform::Duration flushDelay, DiagnosticsEventFactory factory,
    JitterSource jitter) {
    const auto uuid = platform::Uuid::parse(installIdentifier);
    // The private constructor rules out make_shared. The service must be owned by a shared_ptr,
    // because its callbacks hold weak_from_this(), which would be empty otherwise, and they would
    // then do nothing.
    return std::shared_ptr<RemoteDiagnosticsService>(new RemoteDiagnosticsService(
        executor, std::move(session), std::move(localStore), (uuid ? *uuid : platform::Uuid::random()).string(),
        endpoint ? validatedEndpoint(*endpoint) : std::nullopt, std::max(flushDelay, platform::Duration::zero()),
        std::move(factory), std::move(jitter)));
}

RemoteDiagnosticsService::RemoteDiagnosticsService(platform::Executor& executor,
                                                   std::shared_ptr<platform::HttpClient> session,
                                                   std::shared_ptr<LocalDiagnosticsStore> localStore,
                                                   std::string installIdentifier, std::optional<std::string> endpoint,
                                                   platform::Duration flushDelay, DiagnosticsEventFactory factory,
                                                   JitterSource jitter)
    : executor_(executor),
      session_(std::move(session)),
      localStore_(std::move(localStore)),
      endpoint_(std::move(endpoint)),
      installIdentifier_(std::move(installIdentifier)),
      factory_(std::move(factory)),
      jitter_(std::move(jitter)),
      flushDelay_(flushDelay) {}

std::optional<std::string> RemoteDiagnosticsService::configuredEndpoint() {
    const auto text = platform::BundleInfo::main()->string("HarluneDiagnosticsEndpoint");
    return text ? validatedEndpoint(*text) : std::nullopt;
}

std::optional<std::string> RemoteDiagnosticsService::validatedEndpoint(std::string_view text) {
    const auto url = platform::UrlComponents::parse(text);
    if (!url || url->scheme != "https" || !url->host || url->host->empty() || url->user || url->password ||
        url->query || url->fragment) {
        return std::nullopt;
    }
    // The text is returned as given, not rebuilt from the parsed parts, so validating it again in
    // create() gives the same result.
    return std::string(text);
}

bool RemoteDiagnosticsService::enqueue(const DiagnosticsEvent& event) {
    // Without consent or an endpoint events are dropped, not held, so switching consent on later
    // does not upload earlier ones.
    if (!isEnabled_ || !endpoint_) return false;
    auto remote = RemoteDiagnosticsEvent::from(event);
    if (!remote) return false;
    pendingEvents_.push_back(std::move(*remote));
    trimQueue();
    // The 24th waiting event still asks for the usual delay, counted afresh from now; the 25th
    // asks for none.
    return scheduleFlush(pendingEvents_.size() > immediateFlushThreshold, std::nullopt);
}

void RemoteDiagnosticsService::setEnabled(bool enabled) {
    // Only a real change counts, so repeating true leaves an upload in flight valid.
    if (enabled != isEnabled_) ++consentGeneration_;
    isEnabled_ = enabled;
    if (enabled) return;  // the first queued event arms a flush
    pendingEvents_.clear();
    // This cancels a running request too, but isFlushing_ stays set until its answer comes through
    // sendFinished.
    cancelFlushTask();
    // A later consent starts without the failure count or back-off of this one.
    consecutiveFailures_ = 0;
    retryNotBefore_.reset();
}

bool RemoteDiagnosticsService::scheduleFlush(bool immediate, std::optional<double> retryAfter) {
    if (isFlushing_) return false;  // the running flush re-arms when it ends
    const auto now = executor_.now();
    if (retryAfter) retryNotBefore_ = now + platform::seconds(*retryAfter);
    // The back-off is kept as a point in time, so later events cannot move it. With a failure at
    // 10 s and a 4 s delay it ends at 14 s: an event at 11 s wants 2 s but waits 3 s. Once it has
    // passed, the difference is negative and the usual delay wins.
    auto delay = immediate ? platform::Duration::zero() : flushDelay_;
    // New events never shorten a back-off.
    if (retryNotBefore_) delay = std::max(delay, *retryNotBefore_ - now);

    // Dropping the earlier timer makes the delay run from the last event. This must come before
    // the capture below, since it raises the ticket and the new timer would otherwise look stale.
    cancelFlushTask();
    flushTimer_ = executor_.after(delay, [weak = weak_from_this(), ticket = flushTicket_] {
        auto self = weak.lock();
        if (self && self->flushTicket_ == ticket) self->flush();
    });
    // False while a back-off remains, even if an immediate flush was asked for, so the logger
    // pauses only for an upload that is really due.
    return delay == platform::Duration::zero();
}

void RemoteDiagnosticsService::cancelFlushTask() {
    ++flushTicket_;
    flushTimer_.cancel();
    flushTimer_ = {};
    request_.cancel();
    request_ = {};
}

void RemoteDiagnosticsService::flush() {
    if (!isEnabled_ || isFlushing_ || !endpoint_ || pendingEvents_.empty()) return;
    // Set before sending, because scheduleFlush returns early on it. Otherwise the next event
    // would re-arm the timer and, through cancelFlushTask, cancel the running request.
    isFlushing_ = true;
    Batch batch(std::make_move_iterator(pendingEvents_.begin()), std::make_move_iterator(pendingEvents_.end()));
    // The events were moved out, so their empty shells must go before new events collect here
    // during the upload.
    pendingEvents_.clear();
    send(std::move(batch), consentGeneration_);
}

void RemoteDiagnosticsService::send(Batch batch, std::uint64_t generation) {
    // Every text in the batch is checked ASCII (UUIDs, allowed codes, versions, digits), so encoding
    // cannot fail.
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const auto& event : batch) events.push_back(event.toJson());
    const nlohmann::ordered_json body{
        {"schemaVersion", 1},
        {"installIdentifier", installIdentifier_},
        {"events", std::move(events)},
    };
    platform::HttpRequest request{
        .url = *endpoint_,
        .headers = {{"Content-Type", "application/json"}},
        .body = body.dump(),
    };
    // The answer arrives on the client's thread and comes back to the executor here.
    request_ = session_->post(
        std::move(request), [weak = weak_from_this(), executor = &executor_, ticket = flushTicket_, generation,
                             batch = std::move(batch)](platform::HttpResult result) mutable {
            // The service is locked only once on the executor, so its state is not touched from
            // the client's thread. The batch travels inside the callbacks, ready to be queued
            // again on failure.
            executor->post([weak, ticket, generation, batch = std::move(batch), result]() mutable {
                if (auto self = weak.lock()) self->sendFinished(ticket, generation, std::move(batch), result);
            });
        });
}

void RemoteDiagnosticsService::sendFinished(std::uint64_t flushTicket, std::uint64_t generation, Batch batch,
                                            platform::HttpResult result) {
    const bool accepted = result.status && *result.status >= 200 && *result.status <= 299;
    // Consent switched off and on during the upload leaves isEnabled_ true; only the generation
    // shows that this batch belongs to the earlier consent.
    const bool sameConsent = generation == consentGeneration_;
    std::optional<double> retryAfter;
    if (accepted) {
        if (sameConsent) {
            consecutiveFailures_ = 0;
            retryNotBefore_.reset();
        }
    } else if (isEnabled_ && sameConsent && flushTicket == flushTicket_) {
        const auto reason = result.status ? RemoteLoggingFailureReason::httpStatus(*result.status)
                                          : RemoteLoggingFailureReason::transport();
        retryAfter = handleFailure(reason, std::move(batch));
    }
    // Otherwise the consent changed during the upload: the batch is dropped without a report.
    finishFlush(generation, retryAfter);
}

std::optional<double> RemoteDiagnosticsService::handleFailure(RemoteLoggingFailureReason reason, Batch batch) {
    // Counted before the delay is worked out: the first failure waits 2 s, the second 4 s, the
    // eighth 256 s and the ninth the capped 300 s, each plus jitter.
    const std::int64_t attempt = ++consecutiveFailures_;
    const auto delay = reason.retryDelay(attempt, jitter_());
    // The count reported is that of the failed batch, without events that arrived during the
    // upload.
    DiagnosticsMetadata metadata{
        {"reason", reason.metadataText()},
        {"queued_event_count", std::to_string(batch.size())},
        {"attempt", std::to_string(attempt)},
    };
    if (delay) {
        // The batch goes back ahead of the events that arrived during the upload.
        pendingEvents_.insert(pendingEvents_.begin(), std::make_move_iterator(batch.begin()),
                              std::make_move_iterator(batch.end()));
        // Trimming takes from the front, so the returned batch loses its oldest events first: 240
        // returned and 20 new ones leave 230 and 20.
        trimQueue();
        metadata.emplace("retry_in_seconds", twoDecimals(*delay));
    } else {
        metadata.emplace("outcome", "discarded");
        // A discarded batch ends the series, so the next failure counts as attempt 1 again.
        consecutiveFailures_ = 0;
        retryNotBefore_.reset();
    }
    // Straight into the local log: the report must never be uploaded or trigger another upload.
    localStore_->append(factory_.make({DiagnosticsSeverity::warning, "diagnostics", "remote_logging_failed",
                                       "Remote diagnostics upload failed.", std::move(metadata)}));
    return delay;
}

void RemoteDiagnosticsService::finishFlush(std::uint64_t generation, std::optional<double> retryAfter) {
    // Must be cleared before scheduleFlush is called below, which arms nothing while it is set.
    isFlushing_ = false;
    flushTimer_ = {};
    request_ = {};
    if (!isEnabled_ || pendingEvents_.empty()) return;
    // Events that arrived during the upload armed no timer, so this call is what gets them sent.
    // After a failure the back-off outweighs the threshold: 100 waiting events still wait it out.
    scheduleFlush(pendingEvents_.size() > immediateFlushThreshold,
                  generation == consentGeneration_ ? retryAfter : std::nullopt);
}

void RemoteDiagnosticsService::trimQueue() {
    while (pendingEvents_.size() > maxPendingEvents) pendingEvents_.pop_front();
}

}  // namespace harlune
