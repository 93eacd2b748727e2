#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/AppOutputOverride.h"
#include "devices/AudioDeviceInfo.h"
#include "devices/AudioDriverStatus.h"
#include "devices/MixerHardware.h"
#include "mixer/MixerPanelModel.h"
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
//
// It is the panel's MixerPanelModel, and so the routing views' MixerRoutingModel: the published
// values those models declare are its own, and the operations below implement them.
class AudioMixerCoordinator final : public MixerPanelModel,
                                    public std::enable_shared_from_this<AudioMixerCoordinator> {
public:
    static constexpr const char* takeoverFailedMessage = "Couldn't take over the system output.";
    // The transient error of a route that could not be changed, naming the row as the list does.
    static std::string outputsFailedMessage(const std::string& rowName);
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
        // Its listener calls included.
        AudioPipelineHardware hardware;
        std::shared_ptr<ProcessTapCleanup> tapCleanup;
        // Names of rows, and of applications with a saved route that are not running.
        std::shared_ptr<AppMetadataCache> metadata;
        // How long a silent application keeps its row, in seconds.
        double retentionGrace = 120.0;
    };

    // Installing (or updating) and removing the driver, with administrator rights: each blocks
    // until done and throws the installer's error when it fails or the user cancels.
    struct DriverOperations {
        std::function<void()> install;
        std::function<void()> uninstall;

        // The driver installer's, as the application runs them, on the audio system that loads
        // its plug-ins from `plugInFolder`.
        static DriverOperations installer(std::filesystem::path plugInFolder);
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
    // Beside these, the panel model's values: apps (the pipeline's rows), runtimeState,
    // transientError (a failed user action, for 4 s), driverStatus (read at start and after each
    // driver operation), takeoverState, systemVolume and systemVolumeAvailable (the default
    // output's hardware volume), masterOutputDeviceIDs, masterVolume and masterMuted; and the
    // routing model's: outputDeviceList (the device manager's visible devices), allOutputDevices,
    // sharedOutputDevices, disabledOutputDeviceUIDs, customOutputOverrides, canUndoOutputRouting,
    // routingActionMessage, isSystemTakeoverActive, deviceVolumes and syncDelays.

    // The default output.
    platform::Published<std::uint32_t> defaultOutputDeviceID{0};
    // The devices whose entry in deviceVolumes is a software volume: each listed device without a
    // hardware volume, at its stored software volume, else 1.0.
    platform::Published<std::set<std::uint32_t>> softwareVolumeDeviceIDs;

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
    void retryAfterPermission() override;
    // The user asks to take the system output over; true when it now is. A missing permission is
    // probed again first.
    bool takeOverSystemOutput() override;
    // The status menu's driver actions. The driver's status, the devices and the takeover are
    // read again whatever the outcome; a takeover that was active is given back for the time of
    // the operation and taken again afterwards (not after a successful removal). The operation's
    // error is rethrown.
    void installAudioDriver();
    void uninstallAudioDriver();

    // ---- Routing and volumes (AudioMixerCoordinatorRouting.cpp) ----
    // The routing model's operations; failures become transientError (and, for a reset of every
    // route, routingActionMessage). Any change of one application's route forgets the undo.

    bool isOutputEnabled(const AudioDeviceInfo& device) const override;
    void toggleMasterOutput(std::uint32_t deviceID) override;
    void selectSystemOutput(std::uint32_t deviceID) override;
    void setOutputEnabled(bool enabled, const AudioDeviceInfo& device) override;
    void setDeviceVolume(std::uint32_t deviceID, double volume) override;
    void setSyncDelay(std::uint32_t deviceID, double milliseconds) override;
    void setOutputs(const std::vector<std::string>& uids, const std::shared_ptr<AppAudioState>& row) override;
    void customiseOutputs(const std::shared_ptr<AppAudioState>& row) override;
    void toggleOutput(const std::string& uid, const std::shared_ptr<AppAudioState>& row) override;
    void useSharedOutputs(const std::string& overrideID) override;
    void resetAllToSharedOutputs() override;
    void undoOutputRouting() override;

    // Disables the UID as given (replacing every entry that matches it normalised) or enables it;
    // the stored list keeps one form per normalised UID.
    void setOutputEnabled(bool enabled, const std::string& uid);
    // Switches every running row whose key has a route, then stores the routes that worked for
    // every application with stored settings, running or not. Returns the keys whose running row
    // could not be switched.
    std::set<std::string> applyRouting(const std::map<std::string, std::vector<std::string>>& routes);
    // The master slider while the system output is not taken over: the default output's hardware
    // volume, silently.
    void setSystemVolume(double volume) override;
    // The master slider and mute while the system output is taken over: the driver device's
    // volume or mute and the master cells; nothing while no driver device is bound.
    void setMasterVolume(double volume) override;
    void setMasterMuted(bool muted) override;
    // Rebuild deviceVolumes with softwareVolumeDeviceIDs, and syncDelays (delays still waiting
    // for their commit included); an argument left out is read from the device manager.
    void refreshDeviceVolumes(const std::optional<std::map<std::uint32_t, double>>& hardwareVolumes,
                              const std::optional<std::vector<AudioDeviceInfo>>& devices);
    void refreshSyncDelays(const std::optional<std::vector<AudioDeviceInfo>>& devices);
    // Forgets the undo of the last reset of every route, and its message.
    void clearRoutingUndo();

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

    // ---- Derived device lists (AudioMixerCoordinatorRouting.cpp) ----
    // Publishes every output device and the shared outputs again; after every change of the device
    // picture, which the device manager and the takeover report through the topology callback.
    void refreshOutputDevices();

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
