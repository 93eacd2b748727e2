#include "diagnostics/DiagnosticsLogger.h"

#include "diagnostics/RemoteDiagnosticsService.h"
#include "platform/dispatch/ThreadLoop.h"
#include "platform/http/CurlHttpClient.h"
#include "services/ApplicationEnvironment.h"

namespace harlune {

namespace {
std::atomic<DiagnosticsSink*> currentSink{nullptr};
}  // namespace

std::shared_ptr<DiagnosticsLogger> DiagnosticsLogger::create(platform::Executor& executor,
                                                             std::shared_ptr<LocalDiagnosticsStore> localStore,
                                                             std::shared_ptr<RemoteDiagnostics> remoteStore,
                                                             platform::Duration drainDelay,
                                                             DiagnosticsEventFactory factory) {
    return std::shared_ptr<DiagnosticsLogger>(new DiagnosticsLogger(
        executor, std::move(localStore), std::move(remoteStore), drainDelay, std::move(factory)));
}

DiagnosticsLogger::DiagnosticsLogger(platform::Executor& executor, std::shared_ptr<LocalDiagnosticsStore> localStore,
                                     std::shared_ptr<RemoteDiagnostics> remoteStore, platform::Duration drainDelay,
                                     DiagnosticsEventFactory factory)
    : executor_(executor),
      localStore_(std::move(localStore)),
      remoteStore_(std::move(remoteStore)),
      factory_(factory),
      buffer_(std::move(factory)),
      drainDelay_(drainDelay) {}

DiagnosticsLogger& DiagnosticsLogger::shared() {
    // Deliberately leaked: log sites may still run while static objects are destroyed at exit.
    // The static holds the shared pointer itself, so that leak checkers see it reachable.
    static std::shared_ptr<DiagnosticsLogger>* const instance = [] {
        auto* executor = new platform::ThreadLoop("diagnostics");
        auto store = std::make_shared<LocalDiagnosticsStore>(std::nullopt, sharedMaxLogBytes);
        auto remote = RemoteDiagnosticsService::create(
            *executor, std::make_shared<platform::CurlHttpClient>(), store,
            installIdentifier(*platform::UserDefaults::standard()), RemoteDiagnosticsService::configuredEndpoint());
        return new std::shared_ptr<DiagnosticsLogger>(
            create(*executor, std::move(store), std::move(remote), sharedDrainDelay));
    }();
    return **instance;
}

void DiagnosticsLogger::log(DiagnosticsEntry entry) {
    DiagnosticsSink* sink = currentSink.load();
    if (!sink) sink = &shared();
    sink->record(std::move(entry));
}

DiagnosticsSink* DiagnosticsLogger::replaceSink(DiagnosticsSink* sink) {
    return currentSink.exchange(sink);
}

void DiagnosticsLogger::record(DiagnosticsEntry entry) {
    buffer_.append(factory_.make(std::move(entry)));
    // A drain is armed, or arming, and will collect it. Reading first keeps the flag's cache line
    // shared between the threads that log while a drain is armed.
    if (drainRequested_.load() || drainRequested_.exchange(true)) return;
    executor_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduleDrain();
    });
}

void DiagnosticsLogger::scheduleDrain() {
    // Later events never postpone an armed drain: it runs one delay after the first of them.
    if (isShuttingDown_ || drainTask_.isActive()) return;
    drainTask_ = executor_.after(drainDelay_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain(true);
    });
}

void DiagnosticsLogger::drain(bool forwardRemote) {
    drainTask_ = {};
    drainRequested_.store(false);  // before taking the batch: a later event arms the next drain
    for (auto& event : buffer_.drain()) pendingWrites_.push_back({std::move(event), forwardRemote});
    // A yielded writer resumes by itself and writes this batch after the earlier ones.
    if (!writerYielded_) writePending();
}

void DiagnosticsLogger::writePending() {
    // The local lines up to the end of the queue, or to where the writer gives way, go out together.
    localStore_->beginBatch();
    while (!pendingWrites_.empty()) {
        const auto write = std::move(pendingWrites_.front());
        pendingWrites_.pop_front();
        localStore_->append(write.event);
        // Nothing reaches the upload once shutdown began, not even events drained before it.
        const bool forward = write.forwardRemote && !isShuttingDown_;
        if (forward && remoteStore_->enqueue(write.event) && !pendingWrites_.empty()) {
            localStore_->endBatch();
            writerYielded_ = true;
            executor_.post([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->writerYielded_ = false;
                    self->writePending();
                }
            });
            return;
        }
    }
    localStore_->endBatch();
}

void DiagnosticsLogger::setRemoteLoggingEnabled(bool enabled) {
    executor_.post([self = shared_from_this(), enabled] {
        if (!self->isShuttingDown_) self->remoteStore_->setEnabled(enabled);
    });
}

void DiagnosticsLogger::shutdown(std::function<void()> done) {
    buffer_.close();
    executor_.post([self = shared_from_this(), done = std::move(done)] {
        self->isShuttingDown_ = true;
        self->drainTask_.cancel();
        self->drainTask_ = {};
        self->remoteStore_->setEnabled(false);
        self->drain(false);
        self->writePending();  // even behind a yielded writer: nothing is uploaded any more
        if (done) done();
    });
}

}  // namespace harlune
