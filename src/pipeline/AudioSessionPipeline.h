#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AppAudioSession.h"
#include "audio/hal/PropertyListener.h"
#include "audio/MasterAudioParameters.h"
#include "audio/RealtimeAudioParameters.h"
#include "pipeline/AppAudioState.h"
#include "pipeline/AudioPipelineHardware.h"
#include "pipeline/MixerSessionGroup.h"
#include "pipeline/ProcessDiscovery.h"
#include "pipeline/SessionBinding.h"
#include "pipeline/SessionRetentionPolicy.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Published.h"
#include "platform/dispatch/ReadOnlyPublished.h"
#include "platform/dispatch/WallClock.h"

namespace harlune {

class AppMetadataCache;
class MixerPreferencesStore;
class OutputDeviceManager;
class ProcessTapCleanup;

// Owns the mixer's rows and everything that makes them sound: one AppAudioState per application
// group, one SessionBinding per row with its process tap and AppAudioSession, and the residual
// session that carries every untapped sound while the system output is taken over. It builds
// everything at start, then follows the processes that play audio: on Core Audio's process-list
// and process-activity notifications and every 1.5 s. Silent rows stay listed for the retention
// grace period; pinned rows stay while any of their processes exists.
//
// A missing capture permission, found anywhere, tears every session down and empties the rows at
// once, possibly in the middle of a build or a refresh; the loops below walk copies and re-check
// for it wherever they continue. Main thread only; every callback it installs holds it weakly.
class AudioSessionPipeline final : public std::enable_shared_from_this<AudioSessionPipeline> {
public:
    using Rows = std::vector<std::shared_ptr<AppAudioState>>;
    using DeviceMap = AppAudioSession::DeviceMap;

    static constexpr platform::Duration refreshInterval = platform::seconds(1.5);
    // A running pipeline re-probes the capture permission at most this often (seconds).
    static constexpr double permissionProbeInterval = 10.0;
    // After a failed residual session, no new attempt before this many seconds.
    static constexpr double residualRetryInterval = 30.0;
    // The residual session's failure key, bundle identifier and tap name.
    static constexpr const char* residualKey = "system.residual";

    // Everything the pipeline runs on, complete by construction: the constructor refuses a part
    // left out (a null pointer, an operation missing from the record, a grace that is not a number
    // of seconds from 0 up) with std::invalid_argument, before anything is built.
    struct Dependencies {
        Dependencies(std::shared_ptr<OutputDeviceManager> deviceManager,
                     std::shared_ptr<MixerPreferencesStore> preferencesStore,
                     std::shared_ptr<AppMetadataCache> metadata, std::shared_ptr<MasterAudioParameters> master,
                     std::shared_ptr<ProcessTapCleanup> tapCleanup, AudioPipelineHardware hardware,
                     SessionRetentionPolicy retentionPolicy,
                     ProcessDiscovery application = ProcessDiscovery::forThisApplication({}));

        const std::shared_ptr<OutputDeviceManager> deviceManager;
        const std::shared_ptr<MixerPreferencesStore> preferencesStore;
        // Names and icons of new rows.
        const std::shared_ptr<AppMetadataCache> metadata;
        // Shared by every session and by the system takeover.
        const std::shared_ptr<MasterAudioParameters> master;
        // Every tap the pipeline gives up, the permission probe's throw-away taps included.
        const std::shared_ptr<ProcessTapCleanup> tapCleanup;
        const AudioPipelineHardware hardware;
        const SessionRetentionPolicy retentionPolicy;
        // This application, whose processes never get a row and are never in the residual tap. Its
        // pinned keys are not used: every discovery reads them from the stored preferences.
        const ProcessDiscovery application;
    };

    // Builds nothing yet. `mainQueue` runs the refresh timer, the listener handlers and the
    // sessions' work, and must outlive the pipeline and its sessions. Every session the pipeline
    // makes, the residual one included, runs its maintenance on the pipeline's one ticker.
    static std::shared_ptr<AudioSessionPipeline> create(Dependencies dependencies, platform::Executor& mainQueue);

    AudioSessionPipeline(const AudioSessionPipeline&) = delete;
    AudioSessionPipeline& operator=(const AudioSessionPipeline&) = delete;

    // The rows, always in display order (assignDisplaySuffixes). Assigned only by the pipeline;
    // republished at the end of every completed build and refresh, also when nothing changed.
    platform::ReadOnlyPublished<Rows, AudioSessionPipeline> apps;

    // Called once when the capture permission is found missing (until the next start()).
    std::function<void()> onPermissionRequired;
    // Called with the status message after a row or residual failure.
    std::function<void(const std::string& message)> onDegraded;
    // Called after every initial build and every refresh that completes.
    std::function<void()> onSyncCompleted;

    // Builds everything and begins following the processes; a running pipeline is stopped first.
    // With the permission missing, the pipeline stays stopped, without listeners or timer.
    void start();
    // Saves every row, stops following and tears every session down. Keeps the permission state.
    void stop();
    // Brings the rows in step with the processes that play audio now. Does nothing while stopped
    // or while the permission is missing.
    void refresh();

    // The user gave the row its own outputs (empty: follow the shared outputs). False when its live
    // session could not switch; the previous choice is then back in place and saved. A row that is
    // not one of `apps` now (one held from before a restart, say) is refused with false and left
    // as it is: it would move the live row's session and overwrite the live row's waiting save.
    bool setOutputDevices(const std::vector<std::string>& uids, std::shared_ptr<AppAudioState> row);
    // Devices appeared, went or changed, or the shared outputs changed: every row plays to what its
    // stored choice resolves to now.
    void reconcileAfterDeviceChange();
    // The stored per-device sync delays changed: every session crossfades to them.
    void reapplySyncDelays();

    // Asks Core Audio with a throw-away tap on another process: true granted, false missing, none
    // when no process can be asked or the answer tells neither.
    std::optional<bool> probePermission();
    // Probes a live tap when 10 s passed since the last such probe; true when the permission was
    // found missing (everything is then torn down and the caller must stop what it does).
    bool checkPermissionIfDue(platform::WallTime now);
    // Tears everything down, empties the rows and calls onPermissionRequired, once until start().
    void handlePermissionMissing();
    // After the audio service restarted: forgets every Core Audio object held from before the
    // restart, calling nothing on it but a UID read, so that the following stop() and start() touch
    // nothing from before the restart; what was made on the new service before the restart was
    // heard (bound, or waiting in a clean-up) answers with its UID and is released instead.
    void invalidateForServiceRestart();

    // Creates, keeps, updates or removes the residual session as the takeover, the permission and
    // the shared outputs require; a failed creation is retried no sooner than 30 s later.
    // `processes` is the process list as the caller's pass read it.
    void ensureResidualSession(const std::vector<std::uint32_t>& processes);
    // Moves an existing residual session to the current shared outputs.
    void reconcileResidualSession();
    // What the residual tap must exclude: every process a row taps and this application's own,
    // ascending, each once.
    std::vector<std::uint32_t> residualExclusions(const std::vector<std::uint32_t>& processes) const;
    // This application's process objects among `processes`, in their order.
    std::vector<std::uint32_t> ownProcessObjectIDs(const std::vector<std::uint32_t>& processes) const;

    // The groups among `processes` that should have a row now (playing processes, and the silent
    // ones of pinned applications), with the pinned keys read from the stored preferences.
    std::vector<MixerSessionGroup> discoverSessionGroups(const std::vector<std::uint32_t>& processes);

    // What to tell the user, if anything: the failure under the smallest key, else the first row's
    // session recovery problem, else the residual session's.
    std::optional<std::string> statusMessage() const;
    // Each listed device's stored sync delay in whole milliseconds (0...500); devices without one
    // are absent.
    DeviceMap syncDelays(const std::vector<std::uint32_t>& deviceIDs) const;
    // Each device's software volume (0...1): 0 when disabled; no entry when it has a hardware volume.
    DeviceMap outputVolumes() const;

    // The rows in display order: by name ignoring case; rows of exactly the same name by pid within
    // the places that name holds; each further row of an exact name gets " (n)".
    static Rows assignDisplaySuffixes(Rows rows);

    bool isRunning() const { return isRunning_; }
    bool hasPermissionError() const { return hasPermissionError_; }
    const std::shared_ptr<MasterAudioParameters>& master() const { return master_; }
    const SessionRetentionPolicy& retentionPolicy() const { return retentionPolicy_; }
    // One binding per listed row, under the row's canonicalBundleID.
    const std::map<std::string, std::shared_ptr<SessionBinding>>& bindings() const { return bindings_; }
    const std::shared_ptr<SessionBinding>& residualBinding() const { return residualBinding_; }
    const std::shared_ptr<RealtimeAudioParameters>& residualParameters() const { return residualParameters_; }
    const std::optional<platform::WallTime>& residualRetryAfter() const { return residualRetryAfter_; }
    // User message per failing row (by group key) or "system.residual".
    const std::map<std::string, std::string>& failures() const { return failures_; }
    // None until the first periodic probe.
    const std::optional<platform::WallTime>& lastPermissionProbe() const { return lastPermissionProbe_; }

private:
    AudioSessionPipeline(Dependencies dependencies, platform::Executor& mainQueue);

    // Start, build, refresh (AudioSessionPipeline.cpp). A build or a refresh reads the process
    // list once and hands it to every step.
    void buildInitialSessions(const std::vector<std::uint32_t>& processes);
    void installProcessListListener();
    void syncActivityListeners(const std::vector<std::uint32_t>& processes);
    void startSyncTimer();
    void stopFollowing();
    void restartIdleSessions();
    void persistAllApps();
    void teardownAllSessions();
    PropertyListenerCancel listenForRefresh(platform::AudioObjectID object, std::uint32_t selector);

    // Row sessions and failures (AudioSessionPipelineSessions.cpp).
    // The row's name as the user sees it: its name and display suffix.
    static std::string rowName(const AppAudioState& row);
    static bool isPermissionDenied(const std::exception& error);
    std::shared_ptr<SessionBinding> binding(const AppAudioState& row);
    // The row's live session; none when it has no binding or its binding has no session.
    std::shared_ptr<AppAudioSession> session(const AppAudioState& row) const;
    // Tears the binding's session down, destroys its tap and forgets both.
    void release(SessionBinding& binding);
    std::shared_ptr<AppAudioState> startSession(const MixerSessionGroup& group);
    void rebuildSession(AppAudioState& row, const MixerSessionGroup& group, SessionBinding& binding);
    void retireSession(const AppAudioState& row);
    void dropDeadSession(const std::shared_ptr<AppAudioSession>& session, AppAudioState& row);
    void recordFailure(const std::exception& error, const AppAudioState& row, const std::string& event);

    // The residual session (AudioSessionPipelineResidual.cpp).
    void createResidualSession(const std::vector<std::uint32_t>& excluded);
    void recordResidualFailure(const std::exception& error, std::size_t excluded);
    void teardownResidualSession();

    const std::shared_ptr<OutputDeviceManager> deviceManager_;
    const std::shared_ptr<MixerPreferencesStore> preferencesStore_;
    const SessionRetentionPolicy retentionPolicy_;
    const std::shared_ptr<MasterAudioParameters> master_;
    const std::shared_ptr<ProcessTapCleanup> tapCleanup_;
    const AudioPipelineHardware hardware_;
    const std::shared_ptr<AppMetadataCache> metadata_;
    const ProcessDiscovery application_;
    platform::Executor& mainQueue_;
    const std::shared_ptr<SessionMaintenanceTicker> sessionMaintenance_;

    std::map<std::string, std::shared_ptr<SessionBinding>> bindings_;
    std::shared_ptr<SessionBinding> residualBinding_;
    std::shared_ptr<RealtimeAudioParameters> residualParameters_;
    std::optional<platform::WallTime> residualRetryAfter_;
    PropertyListenerCancel processListenerRemoval_;
    std::map<std::uint32_t, PropertyListenerCancel> processActivityListeners_;
    std::optional<platform::TimerHandle> syncTimer_;
    std::map<std::string, std::string> failures_;
    // The discovered groups' order, kept while the same keys come back.
    GroupKeyOrder groupOrder_;
    // The helper processes' attribution, kept while the running applications do not change.
    std::optional<ProcessAttribution> attribution_;
    bool isRunning_ = false;
    bool hasPermissionError_ = false;
    std::optional<platform::WallTime> lastPermissionProbe_;
};

}  // namespace harlune
