#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/DiagnosticsEventFactory.h"
#include "diagnostics/LocalDiagnosticsStore.h"
#include "diagnostics/RemoteDiagnostics.h"
#include "diagnostics/RemoteDiagnosticsEvent.h"
#include "diagnostics/RemoteLoggingFailureReason.h"
#include "platform/dispatch/Executor.h"
#include "platform/http/HttpClient.h"

namespace harlune {

// Uploads the filtered diagnostics to one HTTPS endpoint while the user consents. Events wait in
// memory (never on disk, at most 250) and go out in batches tagged with the install identifier:
// 2 s after the last event, or at once when more than 24 wait. Transport errors, 429 and 5xx put the
// batch back in front and back off from 2 s, doubling to at most 300 s, plus up to 0.5 s of jitter;
// any other failing status discards the batch. Failures are reported to the local log only.
// Switching the consent off empties the queue and voids an upload in flight.
//
// Lives on the diagnostics executor, like the local store it writes to: every call must come from
// there, and every delay runs on the executor's monotonic clock.
class RemoteDiagnosticsService final : public RemoteDiagnostics,
                                       public std::enable_shared_from_this<RemoteDiagnosticsService> {
public:
    static constexpr std::size_t maxPendingEvents = 250;
    // More events than this waiting start an upload at once.
    static constexpr std::size_t immediateFlushThreshold = 24;
    static constexpr platform::Duration defaultFlushDelay = std::chrono::seconds(2);
    static constexpr double maxJitterSeconds = 0.5;

    // Seconds of jitter added to every back-off, drawn anew for each failure.
    using JitterSource = std::function<double()>;
    // Uniform over [0, 0.5] s, both ends included.
    static double randomJitter();

    // `installIdentifier` that is no UUID is replaced for this run by a random one (and not
    // stored); `endpoint` is validated again, none disabling uploads for the run; a negative flush
    // delay counts as 0. `factory` stamps the failure reports. `executor` must outlive the service
    // and the client.
    static std::shared_ptr<RemoteDiagnosticsService> create(platform::Executor& executor,
                                                            std::shared_ptr<platform::HttpClient> session,
                                                            std::shared_ptr<LocalDiagnosticsStore> localStore,
                                                            std::string_view installIdentifier,
                                                            std::optional<std::string> endpoint,
                                                            platform::Duration flushDelay = defaultFlushDelay,
                                                            DiagnosticsEventFactory factory = DiagnosticsEventFactory(),
                                                            JitterSource jitter = randomJitter);

    // The endpoint named by the main bundle's "HarluneDiagnosticsEndpoint", when it is valid.
    static std::optional<std::string> configuredEndpoint();
    // The text when it is a URL with the scheme exactly "https", a non-empty host, no user or
    // password, no query and no fragment (not even empty ones); none otherwise.
    static std::optional<std::string> validatedEndpoint(std::string_view text);

    bool enqueue(const DiagnosticsEvent& event) override;
    void setEnabled(bool enabled) override;

    const std::string& installIdentifier() const { return installIdentifier_; }

private:
    RemoteDiagnosticsService(platform::Executor& executor, std::shared_ptr<platform::HttpClient> session,
                             std::shared_ptr<LocalDiagnosticsStore> localStore, std::string installIdentifier,
                             std::optional<std::string> endpoint, platform::Duration flushDelay,
                             DiagnosticsEventFactory factory, JitterSource jitter);

    using Batch = std::vector<RemoteDiagnosticsEvent>;

    // Arms the flush; true when it is due at once.
    bool scheduleFlush(bool immediate, std::optional<double> retryAfter);
    void cancelFlushTask();
    void flush();
    void send(Batch batch, std::uint64_t generation);
    void sendFinished(std::uint64_t flushTicket, std::uint64_t generation, Batch batch, platform::HttpResult result);
    std::optional<double> handleFailure(RemoteLoggingFailureReason reason, Batch batch);
    void finishFlush(std::uint64_t generation, std::optional<double> retryAfter);
    void trimQueue();

    platform::Executor& executor_;
    std::shared_ptr<platform::HttpClient> session_;
    std::shared_ptr<LocalDiagnosticsStore> localStore_;
    std::optional<std::string> endpoint_;
    std::string installIdentifier_;
    DiagnosticsEventFactory factory_;
    JitterSource jitter_;
    platform::Duration flushDelay_;

    std::deque<RemoteDiagnosticsEvent> pendingEvents_;
    // The armed flush and the request of the running one; `flushTicket_` names the current flush
    // task, so a stale timer or a cancelled request that still reports back is recognised.
    platform::TimerHandle flushTimer_;
    platform::HttpTask request_;
    std::uint64_t flushTicket_ = 0;
    bool isEnabled_ = false;
    std::int64_t consecutiveFailures_ = 0;
    bool isFlushing_ = false;
    std::uint64_t consentGeneration_ = 0;
    std::optional<platform::TimePoint> retryNotBefore_;
};

}  // namespace harlune
