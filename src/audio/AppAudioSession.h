#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/MasterAudioParameters.h"
#include "audio/RealtimeAudioParameters.h"
#include "audio/SessionMaintenanceTicker.h"
#include "audio/SessionOutputRouting.h"
#include "audio/SessionRender.h"
#include "audio/hal/AudioSessionHardware.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/Executor.h"

namespace harlune {

// The IOProc of every session's aggregate device, with the session as its client data: runs the
// session's render for one I/O cycle and always answers 0. I/O thread.
platform::OSStatus appAudioSessionIOProc(platform::AudioObjectID device, const platform::AudioBufferList* input,
                                         platform::AudioBufferList* output, void* clientData) noexcept;

// One application's running route: its process tap (made and destroyed by the pipeline) played
// through a private aggregate device on the row's output devices, whose IOProc runs the session's
// render on the audio I/O thread. The session owns the aggregate and the IOProc, sizes the render's
// buffers, keeps the routing snapshot current, follows layout and format changes, and serves the
// render's requests on a 0.25 s maintenance tick, which it takes from the ticker its owner shares
// among all its sessions.
//
// Lifetime: sessions are shared. While its IOProc exists the session holds a reference to itself
// (the IOProc's client data), and while a release Core Audio refused is pending it sits in
// PendingAudioSessionCleanup; so it is destroyed only once no IOProc can call it. The I/O thread
// never holds a reference, so the last one is always dropped on the main thread.
//
// Everything but the render runs on the main thread. Errors are AudioMixerError.
class AppAudioSession final : public std::enable_shared_from_this<AppAudioSession> {
public:
    // The tap this session plays, as the pipeline made it.
    struct TapInfo {
        platform::AudioObjectID tapID = platform::unknownObject;
        std::string tapUID{};
        std::string bundleID{};  // the row's, or "system.residual"; names the aggregate device
        bool driftCompensated = false;  // the residual tap's entry asks for drift compensation
        bool operator==(const TapInfo&) const = default;
    };

    using DeviceMap = std::unordered_map<platform::AudioObjectID, double>;

    // An audio system may answer a buffer size or a sample rate that no device has; the scratch
    // and the delay history are sized from them on the main thread, so they are bounded. A build
    // that would need more fails with aggregateDeviceCreationFailed(-1).
    static constexpr int maximumScratchFrames = 65536;
    static constexpr double maximumSampleRate = 768000.0;

    static constexpr platform::Duration maintenanceInterval = SessionMaintenanceTicker::interval;

    // Every session's aggregate device has this UID followed by a new UUID, so that the devices an
    // earlier run left behind can be found.
    static constexpr std::string_view aggregateUIDPrefix = "org.fenwold.harlune.aggregate.";

    // Creates no Core Audio object. `mainQueue` runs the listener handlers and the clean-up retries,
    // and must outlive the session; `maintenance` (not null), on the same queue, runs the
    // maintenance tick.
    static std::shared_ptr<AppAudioSession> create(TapInfo tap, std::shared_ptr<RealtimeAudioParameters> parameters,
                                                   std::shared_ptr<MasterAudioParameters> master,
                                                   AudioSessionHardware hardware, platform::Executor& mainQueue,
                                                   std::shared_ptr<SessionMaintenanceTicker> maintenance);
    ~AppAudioSession();

    AppAudioSession(const AppAudioSession&) = delete;
    AppAudioSession& operator=(const AppAudioSession&) = delete;

    // Builds on `outputs` (the first is the clock) with sync delays in ms and software volumes
    // (0 to 1) per device. No outputs: stays idle. Throws tapUIDUnavailable for a tap without ID
    // or UID, or the build's error.
    void start(const std::vector<platform::AudioObjectID>& outputs, DeviceMap delays, DeviceMap volumes);

    // Moves to other outputs, make-before-break in the sense that a failure rebuilds the previous
    // devices: the same devices only refresh the routing; none tears down. Throws
    // resourceCleanupFailed when the old resources cannot be released, the build's error when the
    // previous devices play again, or routeRecoveryFailed naming both failures when they do not.
    void updateOutputs(const std::vector<platform::AudioObjectID>& outputs, DeviceMap delays);

    // Software volumes per device; every output stream ramps to its new gain over one buffer.
    void setOutputVolumes(DeviceMap volumes);
    // Replaces the sync delays; they take effect (crossfaded) at the next refreshRoutingSnapshot().
    void setDelayMilliseconds(DeviceMap delays);
    // Rebuilds and publishes the routing from the aggregate's layout, the delays and the volumes.
    void refreshRoutingSnapshot();

    // Stops rendering and releases the aggregate and the IOProc. False when Core Audio refused:
    // the session then stays registered as pending and retries after 0.25 s, 1 s, 5 s, then every
    // 30 s, until a release succeeds.
    bool teardown();
    // After the audio service restarted: forgets the aggregate and the IOProc without releasing
    // them, and leaves the pending registry. The restart is heard some time after it happened, so
    // the aggregate may have been built on the new service meanwhile: when its ID still answers
    // with the UID this session gave it, it is torn down as usual instead. The UID read is the only
    // call made on the old ID; nothing is released through an ID that may now name another object.
    void abandon();

    const TapInfo& tap() const { return tap_; }
    // Whether the session plays: it has an IOProc and rendering is on.
    bool isRendering() const;
    const std::vector<platform::AudioObjectID>& currentOutputDeviceIDs() const { return currentOutputDeviceIDs_; }
    // Why the last format recovery failed; cleared by the next successful build.
    const std::optional<std::string>& recoveryError() const { return recoveryError_; }
    platform::AudioObjectID aggregateDeviceID() const { return aggregateDeviceID_; }
    std::optional<platform::AudioDeviceIOProcID> ioProcID() const { return ioProcID_; }
    int tapInputBufferIndex() const { return tapInputBufferIndex_; }
    int minimumScratchFrames() const { return minimumScratchFrames_; }
    bool isCleanupRetryScheduled() const { return cleanupRetry_.has_value(); }
    bool hasMaintenanceTimer() const { return maintenanceTimer_.isActive(); }
    const SessionRender& render() const { return render_; }
    const SessionOutputRouting& routing() const { return routing_; }

private:
    friend platform::OSStatus appAudioSessionIOProc(platform::AudioObjectID, const platform::AudioBufferList*,
                                                    platform::AudioBufferList*, void*) noexcept;

    AppAudioSession(TapInfo tap, std::shared_ptr<RealtimeAudioParameters> parameters,
                    std::shared_ptr<MasterAudioParameters> master, AudioSessionHardware hardware,
                    platform::Executor& mainQueue, std::shared_ptr<SessionMaintenanceTicker> maintenance);

    void build(const std::vector<platform::AudioObjectID>& outputs);
    void ensureScratchCapacity(const std::vector<platform::AudioObjectID>& outputs);
    platform::AudioObjectID createAggregateDevice(const std::vector<platform::AudioObjectID>& outputs);
    void disableSubdeviceInputs(const std::vector<platform::AudioObjectID>& outputs);
    void prepareHistory();
    void installIOProc();
    void installListeners();
    void startMaintenanceTimer();
    void stopMaintenanceTimer();
    void maintenanceTick();
    void recoverFromFormatChange();
    // Raises the scratch floor of every later build to an oversized cycle's frames; throws
    // aggregateDeviceCreationFailed(-1), keeping the floor, for more than maximumScratchFrames.
    void learnOversizedCycle(float frames);
    void inputStreamsChanged();
    int subdeviceInputStreamCount(const std::vector<platform::AudioObjectID>& outputs) const;

    bool releaseCoreAudioResources();
    void removeStreamConfigListeners();
    void scheduleCleanupRetry();
    void cancelCleanupRetry();
    // Once no IOProc can run: withdraws the routing and frees every snapshot and per-stream state.
    void releaseRouting();
    // Turns rendering off and stops the timer and the listeners: the start of teardown and abandon.
    void quiesce();

    const TapInfo tap_;
    const AudioSessionHardware hardware_;
    platform::Executor& mainQueue_;
    const std::shared_ptr<SessionMaintenanceTicker> maintenance_;
    SessionRender render_;
    SessionOutputRouting routing_{render_};

    std::optional<platform::TimerHandle> cleanupRetry_;
    int cleanupRetryAttempt_ = 0;
    std::uint64_t cleanupRetryGeneration_ = 0;
    platform::AudioObjectID aggregateDeviceID_ = platform::unknownObject;
    std::string aggregateUID_;  // the UID given to the aggregate last created
    std::optional<platform::AudioDeviceIOProcID> ioProcID_;
    // The IOProc's client data: this session, kept alive while the IOProc exists.
    std::shared_ptr<AppAudioSession> ioProcClientData_;
    std::vector<platform::AudioObjectID> currentOutputDeviceIDs_;
    int minimumScratchFrames_ = 0;
    platform::TimerHandle maintenanceTimer_;  // this session's membership of the ticker
    std::optional<std::string> recoveryError_;
    int tapInputBufferIndex_ = 0;
    std::vector<PropertyListenerCancel> streamConfigListenerRemovals_;
};

}  // namespace harlune
