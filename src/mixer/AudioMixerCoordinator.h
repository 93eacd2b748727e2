#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/hal/AudioPropertyListenerAPI.h"
#include "devices/AppOutputOverride.h"
#include "devices/AudioDeviceInfo.h"
#include "devices/AudioDriverStatus.h"
#include "devices/MixerHardware.h"
#include "mixer/MixerRuntimeState.h"
#include "mixer/TakeoverState.h"
#include "pipeline/AudioPipelineHardware.h"
#include "pipeline/AudioSessionPipeline.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Published.h"
#include "platform/dispatch/Subscription.h"

namespace harlune {

class AppMetadataCache;
class AppSettingsStore;
class DeviceSyncDelayCommitter;
class MixerPreferencesStore;
class OutputDeviceManager;
class ProcessTapCleanup;
class SystemTakeoverController;
struct AppSettingsSnapshot;

// The one object between the audio engine and the user interface. It builds and owns the engine's
// parts (device manager, session pipeline, sync-delay committer, system takeover controller),
// shares the settings and preferences stores, mirrors their state into its published values and
// reacts to their callbacks: it starts and stops the mixer, recovers from a missing capture
// permission and from an audio-service restart, takes the system output over (automatically, with
// bounded retries, and on request), and runs driver installs and removals around the takeover.
//
// Main thread only. Creating it starts nothing; start() does. The takeover controller and the
// device manager call back synchronously and re-entrantly: restoreSystemDefaults(), activate() and
// evaluate() may run the takeover and topology reactions below before they return. Every callback,
// timer and delayed action it installs holds it weakly and does nothing once it is gone.
//
// How runtimeState moves (every assignment also starts or stops the permission poll):
//   starting            start(), stop(), and the beginning of every pipeline start
//   ready               a pipeline start that ends still `starting`; a degraded-state update
//                       without a message from starting, ready or degraded
//   degraded(message)   a degraded-state update with a message, unless needsPermission or bypassed
//   needsPermission     the capture permission found missing
//   retryingPermission  retryAfterPermission()
//   bypassed            start() while the user keeps another output; the user leaving the taken-over
//                       output (unless the shell is quitting)
class AudioMixerCoordinator final : public std::enable_shared_from_this<AudioMixerCoordinator> {
public:
    static constexpr const char* takeoverFailedMessage = "Couldn't take over the system output.";
    // Automatic takeover retries armed at start and after a driver operation: at most three
    // activation attempts in a row.
    static constexpr int automaticTakeoverRetries = 2;
    static constexpr platform::Duration takeoverRetryDelay = platform::seconds(1.5);
    static constexpr platform::Duration driverDeviceCheckDelay = platform::seconds(0.25);
    static constexpr platform::Duration permissionPollInterval = platform::seconds(3.0);
    static constexpr platform::Duration transientErrorLifetime = platform::seconds(4.0);

    // What the session pipeline runs on, beside the device manager, the preferences store and the
    // master cells that the coordinator makes. The application gives the live parts.
    struct PipelineParts {
        AudioPipelineHardware hardware;
        std::shared_ptr<ProcessTapCleanup> tapCleanup;
        // Names of rows, and of applications with a saved route that are not running.
        std::shared_ptr<AppMetadataCache> metadata;
        AudioPropertyListenerAPI listenerAPI;
        // How long a silent application keeps its row, in seconds.
        double retentionGrace = 120.0;
    };

    // Installing (or updating) and removing the driver, with administrator rights: each blocks
    // until done and throws the installer's error when it fails or the user cancels.
    struct DriverOperations {
        std::function<void()> install;
        std::function<void()> uninstall;

        // The driver installer's, as the application runs them.
        static DriverOperations installer();
    };

    struct Dependencies {
        std::shared_ptr<AppSettingsStore> settingsStore;
        // None: a store over the standard user defaults.
        std::shared_ptr<MixerPreferencesStore> preferencesStore;
        MixerHardware hardware;
        PipelineParts pipeline;
        DriverOperations driverOperations;
        // Hands the diagnostics consent to the logger; the application's is the shared logger's.
        std::function<void(bool enabled)> forwardRemoteLoggingConsent;
    };

    // Wires everything and starts nothing: no listener, timer or audio-system call. Leaves
    // runtimeState `ready`. `mainQueue` runs every timer and delayed action and must outlive the
    // coordinator and its parts.
    static std::shared_ptr<AudioMixerCoordinator> create(Dependencies dependencies, platform::Executor& mainQueue);

    AudioMixerCoordinator(const AudioMixerCoordinator&) = delete;
    AudioMixerCoordinator& operator=(const AudioMixerCoordinator&) = delete;

    // ---- The published model. Assigned by the coordinator alone; anyone may read and observe. ----

    // The pipeline's rows.
    platform::Published<AudioSessionPipeline::Rows> apps;
    // The devices the panel lists, the default output, and its hardware volume.
    platform::Published<std::vector<AudioDeviceInfo>> outputDeviceList;
    platform::Published<std::uint32_t> defaultOutputDeviceID{0};
    platform::Published<MixerRuntimeState> runtimeState;
    platform::Published<double> systemVolume{1.0};
    platform::Published<bool> systemVolumeAvailable{false};
    // A failed user action, for 4 s.
    platform::Published<std::optional<std::string>> transientError;
    // Volume 0...1 by device ID: the hardware volume of each device that has one, and the stored
    // software volume (else 1.0) of each listed device that has none; those are the software ones.
    platform::Published<std::map<std::uint32_t, double>> deviceVolumes;
    platform::Published<std::set<std::uint32_t>> softwareVolumeDeviceIDs;
    // As the user disabled them (compare normalised).
    platform::Published<std::vector<std::string>> disabledOutputDeviceUIDs;
    // The applications with a saved custom route, running or not, sorted by name.
    platform::Published<std::vector<AppOutputOverride>> customOutputOverrides;
    platform::Published<bool> canUndoOutputRouting{false};
    platform::Published<std::optional<std::string>> routingActionMessage;
    // Whole milliseconds by device ID, for the listed devices with a delay above 0; values still
    // waiting for their commit included.
    platform::Published<std::map<std::uint32_t, double>> syncDelays;
    platform::Published<TakeoverState> takeoverState;
    // Read at start and after each driver operation.
    platform::Published<AudioDriverStatus> driverStatus;
    platform::Published<std::vector<std::uint32_t>> masterOutputDeviceIDs;
    platform::Published<double> masterVolume{1.0};
    platform::Published<bool> masterMuted{false};

    // The devices that rows without a route of their own play to.
    std::vector<AudioDeviceInfo> sharedOutputDevices() const;

    // ---- Lifecycle ----

    // Starts the devices and the takeover, takes the system output over when the driver's device
    // is there (unless suppressed), and starts the pipeline unless the user keeps another output.
    void start();
    // Stops everything start() started. Does not give the system defaults back: the shell does
    // that first when quitting.
    void stop();
    // Forgets every stored mixer setting, then stops and starts again.
    void resetAll();
    // After a permission change, and as the panel's plain restart: stops and starts again.
    void retryAfterPermission();
    // The user asks to take the system output over; true when it now is. A missing permission is
    // probed again first.
    bool takeOverSystemOutput();
    // The status menu's driver actions. The driver's status, the devices and the takeover are
    // read again whatever the outcome; a takeover that was active is given back for the time of
    // the operation and taken again afterwards (not after a successful removal). The operation's
    // error is rethrown.
    void installAudioDriver();
    void uninstallAudioDriver();

    // ---- What the shell sets on its quit path ----

    void setAutoTakeoverSuppressed(bool suppressed) { autoTakeoverSuppressed_ = suppressed; }
    void clearPendingDriverRecovery() { pendingDriverRecoveryUID_.reset(); }
    // While set, the user leaving the taken-over output (the shell's own restore) stops the
    // pipeline but leaves runtimeState alone.
    void setShuttingDown(bool shuttingDown) { isShuttingDown_ = shuttingDown; }

    // ---- The parts, and the state behind the published model ----

    const std::shared_ptr<AppSettingsStore>& settingsStore() const { return settingsStore_; }
    const std::shared_ptr<OutputDeviceManager>& deviceManager() const { return deviceManager_; }
    const std::shared_ptr<MixerPreferencesStore>& preferencesStore() const { return preferencesStore_; }
    const std::shared_ptr<AudioSessionPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<DeviceSyncDelayCommitter>& syncDelayCommitter() const { return syncDelayCommitter_; }
    // The shell and the master controls use it directly.
    const std::shared_ptr<SystemTakeoverController>& takeoverController() const { return takeoverController_; }
    const MixerHardware& hardware() const { return hardware_; }

    bool isRunning() const { return isRunning_; }
    bool autoTakeoverSuppressed() const { return autoTakeoverSuppressed_; }
    bool isShuttingDown() const { return isShuttingDown_; }
    int takeoverRetriesRemaining() const { return takeoverRetriesRemaining_; }
    bool isRecoveringPermission() const { return isRecoveringPermission_; }
    const std::optional<std::string>& permissionRecoveryDefaultUID() const { return permissionRecoveryDefaultUID_; }
    // The default output remembered across a driver operation.
    const std::optional<std::string>& pendingDriverRecoveryUID() const { return pendingDriverRecoveryUID_; }
    // The takeover controller's last activation error.
    const std::optional<std::string>& takeoverFailureMessage() const { return takeoverFailureMessage_; }
    bool isPollingPermission() const { return permissionPollTimer_.has_value(); }
    // The routes the last reset of every custom route replaced, by persistence key.
    const std::map<std::string, std::vector<std::string>>& outputRoutingUndo() const { return outputRoutingUndo_; }

private:
    AudioMixerCoordinator(Dependencies dependencies, platform::Executor& mainQueue);

    // ---- Composition and the published model (AudioMixerCoordinator.cpp) ----
    void initialise();
    void bindPublishers();
    // Rebuilds customOutputOverrides from the stored routes; `rows` none: the pipeline's rows.
    void refreshCustomOutputOverrides(const std::optional<AudioSessionPipeline::Rows>& rows);
    // One entry per route, named after its running row (the first with that key) or, for an
    // application not running, from the metadata cache; in no particular order.
    std::vector<AppOutputOverride> makeCustomOutputOverrides(
        const std::map<std::string, std::vector<std::string>>& routes, const AudioSessionPipeline::Rows& rows) const;
    void handleSettingsChange(const AppSettingsSnapshot& snapshot);
    void setRuntimeState(MixerRuntimeState state);
    // The system's default output's UID; none when it or its UID cannot be read.
    std::optional<std::string> currentDefaultOutputUID() const;
    // Hands the pipeline's output volumes to every live session, the residual one included.
    void pushOutputVolumes();

    // ---- Volumes and delays the views show (AudioMixerCoordinatorRouting.cpp) ----
    void refreshDeviceVolumes(const std::optional<std::map<std::uint32_t, double>>& hardwareVolumes,
                              const std::optional<std::vector<AudioDeviceInfo>>& devices);
    void refreshSyncDelays(const std::optional<std::vector<AudioDeviceInfo>>& devices);
    void clearRoutingUndo();

    // ---- Start, stop, takeover and driver operations (AudioMixerCoordinatorLifecycle.cpp) ----
    void startPipeline();
    // The takeover controller's activate(). Success uses up the retries; a default output taken
    // ends any driver recovery.
    bool activateTakeover();
    void attemptAutomaticTakeover();
    void scheduleTakeoverRetry();
    void scheduleDriverDeviceCheck();
    void performDriverOperation(bool removing, const std::function<void()>& operation);

    // ---- Recovery and reactions (AudioMixerCoordinatorRecovery.cpp) ----
    void updatePermissionPolling();
    void permissionPollTick();
    void beginPermissionRecovery();
    void installServiceRestartListener();
    void audioServiceRestarted();
    void takeoverStateChanged(const TakeoverState& from, const TakeoverState& to);
    void deviceTopologyChanged();
    void takeoverActivationErrorChanged(const std::optional<std::string>& error);
    void updateDegradedState();
    void showTransientError(const std::string& message);

    platform::Executor& mainQueue_;
    const MixerHardware hardware_;
    const std::shared_ptr<AppSettingsStore> settingsStore_;
    const std::shared_ptr<OutputDeviceManager> deviceManager_;
    const std::shared_ptr<MixerPreferencesStore> preferencesStore_;
    const std::shared_ptr<AppMetadataCache> metadata_;
    const std::shared_ptr<AudioSessionPipeline> pipeline_;
    const std::shared_ptr<DeviceSyncDelayCommitter> syncDelayCommitter_;
    const std::shared_ptr<SystemTakeoverController> takeoverController_;
    const DriverOperations driverOperations_;
    const std::function<void(bool)> forwardRemoteLoggingConsent_;

    std::map<std::string, std::vector<std::string>> outputRoutingUndo_;
    std::optional<std::string> takeoverFailureMessage_;
    bool isRecoveringPermission_ = false;
    std::optional<std::string> permissionRecoveryDefaultUID_;
    std::optional<std::string> pendingDriverRecoveryUID_;
    std::vector<platform::Subscription> cancellables_;
    std::optional<platform::TimerHandle> permissionPollTimer_;
    MixerHardware::CancelAction serviceRestartListenerRemoval_;
    bool isRunning_ = false;
    bool autoTakeoverSuppressed_ = false;
    bool isShuttingDown_ = false;
    int takeoverRetriesRemaining_ = 0;
    // A retry waits to run; the deferred driver-device check then leaves the takeover to it.
    bool isTakeoverRetryScheduled_ = false;
    // Numbers every transient message, so that only the newest one's timeout clears it.
    std::uint64_t transientErrorSequence_ = 0;
};

}  // namespace harlune
