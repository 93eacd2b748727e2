#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "diagnostics/DiagnosticsBuffer.h"
#include "diagnostics/DiagnosticsSink.h"
#include "diagnostics/LocalDiagnosticsStore.h"
#include "diagnostics/RemoteDiagnostics.h"
#include "platform/dispatch/Executor.h"

namespace harlune {

// The one entry point for diagnostics. Log sites append to the buffer and ask for a drain; the
// drain runs on the serial diagnostics executor one drain delay after the first event that found no
// drain armed, writes the batch to the local log and, while forwarding, hands each event to the
// upload. Everything but the buffer lives on that executor, and drained events are written from
// one queue, so batches are written in drain order even when the writer yields to let an upload
// start between two events.
class DiagnosticsLogger final : public DiagnosticsSink, public std::enable_shared_from_this<DiagnosticsLogger> {
public:
    static constexpr std::size_t sharedMaxLogBytes = 2'097'152;
    static constexpr platform::Duration sharedDrainDelay = std::chrono::milliseconds(250);

    // `executor` must outlive the logger.
    static std::shared_ptr<DiagnosticsLogger> create(platform::Executor& executor,
                                                     std::shared_ptr<LocalDiagnosticsStore> localStore,
                                                     std::shared_ptr<RemoteDiagnostics> remoteStore,
                                                     platform::Duration drainDelay,
                                                     DiagnosticsEventFactory factory = DiagnosticsEventFactory());

    // The application's logger, on its own diagnostics thread, writing to the default log path and,
    // with consent, uploading to the endpoint in the application's Info.plist under the install
    // identifier kept in the standard user defaults. Created on first use, exactly once; never
    // destroyed.
    static DiagnosticsLogger& shared();

    // How every subsystem logs: stamps the entry and hands it to the current sink without waiting
    // for anything but the buffer's lock.
    static void log(DiagnosticsEntry entry);
    // Sends later log calls to `sink` (none: the shared logger) and returns the sink it replaces.
    static DiagnosticsSink* replaceSink(DiagnosticsSink* sink);

    void record(DiagnosticsEntry entry) override;

    // Passes the consent to the upload unless shutdown has begun; applied in call order.
    void setRemoteLoggingEnabled(bool enabled);

    // Refuses later events at once, then on the executor: cancels the armed drain, switches the
    // upload off and writes what is left to the local log only. `done` runs on the executor after
    // that. There is no way back.
    void shutdown(std::function<void()> done = {});

private:
    DiagnosticsLogger(platform::Executor& executor, std::shared_ptr<LocalDiagnosticsStore> localStore,
                      std::shared_ptr<RemoteDiagnostics> remoteStore, platform::Duration drainDelay,
                      DiagnosticsEventFactory factory);

    struct PendingWrite {
        DiagnosticsEvent event;
        bool forwardRemote = false;
    };

    void scheduleDrain();
    void drain(bool forwardRemote);
    // Writes the queued events in order until the queue is empty or the upload asks to run first.
    void writePending();

    platform::Executor& executor_;
    std::shared_ptr<LocalDiagnosticsStore> localStore_;
    std::shared_ptr<RemoteDiagnostics> remoteStore_;
    DiagnosticsEventFactory factory_;
    DiagnosticsBuffer buffer_;
    platform::Duration drainDelay_;
    // Set by the first event after a drain started; later events then skip posting to the executor.
    std::atomic<bool> drainRequested_{false};
    // Only on the executor:
    platform::TimerHandle drainTask_;
    std::deque<PendingWrite> pendingWrites_;
    // The writer gave way to an upload; its continuation is posted and resumes the queue.
    bool writerYielded_ = false;
    bool isShuttingDown_ = false;
};

}  // namespace harlune
