#include "diagnostics/DiagnosticsLogger.h"

#include "platform/dispatch/ThreadLoop.h"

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
    static DiagnosticsLogger* const instance = [] {
        auto* executor = new platform::ThreadLoop("diagnostics");
        auto* logger = new std::shared_ptr<DiagnosticsLogger>(
            create(*executor, std::make_shared<LocalDiagnosticsStore>(std::nullopt, sharedMaxLogBytes),
                   std::make_shared<NullRemoteDiagnostics>(), sharedDrainDelay));
        return logger->get();
    }();
    return *instance;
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
    if (drainRequested_.exchange(true)) return;  // a drain is armed, or arming, and will collect it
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
    for (const auto& event : buffer_.drain()) {
        localStore_->append(event);
        if (forwardRemote) remoteStore_->enqueue(event);
    }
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
        if (done) done();
    });
}

}  // namespace harlune
