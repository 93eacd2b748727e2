#include <exception>

#include "audio/hal/Decimal.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "mixer/AudioDriverInstaller.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/SystemTakeoverController.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {

namespace {

void log(DiagnosticsSeverity severity, const char* event, const char* message, DiagnosticsMetadata metadata = {}) {
    DiagnosticsLogger::log({severity, "audio", event, message, std::move(metadata)});
}

}  // namespace

// ---- Start and stop ----

void AudioMixerCoordinator::start() {
    disabledOutputDeviceUIDs.set(preferencesStore_->envelope.disabledOutputDeviceUIDs);
    deviceManager_->setDisabledOutputUIDs(disabledOutputDeviceUIDs());
    hardware_.publishVirtualDevice(true);
    setRuntimeState(MixerRuntimeState::starting());
    log(DiagnosticsSeverity::info, "pipeline_starting", "Starting audio pipeline.",
        {{"settings_restore", settingsStore_->lastRestoreOutcome().toString()},
         {"mixer_restore", preferencesStore_->lastRestoreOutcome().toString()}});
    deviceManager_->start();
    driverStatus.set(hardware_.driverStatus());
    takeoverController_->start();
    scheduleDriverDeviceCheck();

    // The state changes of these steps get no reaction yet: the mixer is not running.
    bool takeoverFailed = false;
    if (takeoverController_->driverDevice()) {
        if (!autoTakeoverSuppressed_) {
            takeoverRetriesRemaining_ = automaticTakeoverRetries;
            takeoverFailed = !activateTakeover();
        }
    } else {
        autoTakeoverSuppressed_ = false;
    }
    installServiceRestartListener();
    isRunning_ = true;

    // A failed attempt still starts the pipeline: the rows play on the real devices meanwhile.
    if (takeoverState().kind == TakeoverState::Kind::bypassed && !takeoverFailed) {
        setRuntimeState(MixerRuntimeState::bypassed());
        return;
    }
    startPipeline();
    if (takeoverFailed) {
        showTransientError(takeoverFailedMessage);
        scheduleTakeoverRetry();
    }
}

void AudioMixerCoordinator::stop() {
    isRunning_ = false;
    syncDelayCommitter_->flush();
    if (auto removal = std::exchange(serviceRestartListenerRemoval_, nullptr)) removal();
    pipeline_->stop();
    takeoverController_->stop();
    deviceManager_->stop();
    setRuntimeState(MixerRuntimeState::starting());
}

void AudioMixerCoordinator::resetAll() {
    stop();
    clearRoutingUndo();
    preferencesStore_->resetAll();
    refreshSyncDelays(std::nullopt);
    log(DiagnosticsSeverity::info, "mixer_reset", "Reset all per-app mixer settings.");
    start();
}

void AudioMixerCoordinator::startPipeline() {
    setRuntimeState(MixerRuntimeState::starting());
    // May report a missing permission, and reports the build's outcome, before it returns.
    pipeline_->start();
    if (runtimeState().kind == MixerRuntimeState::Kind::needsPermission) {
        log(DiagnosticsSeverity::warning, "pipeline_permission_blocked",
            "Audio pipeline start blocked by missing permission.");
        return;
    }
    // Whatever restarted the mixer, a recovery that was under way is over.
    isRecoveringPermission_ = false;
    permissionRecoveryDefaultUID_.reset();
    if (runtimeState().kind == MixerRuntimeState::Kind::starting) setRuntimeState(MixerRuntimeState::ready());
    const bool firstRun = !settingsStore_->hasCompletedFirstRun();
    settingsStore_->setHasCompletedFirstRun(true);
    settingsStore_->persist(firstRun);
    log(DiagnosticsSeverity::info, "pipeline_ready", "Audio pipeline ready.",
        {{"app_count", decimal(pipeline_->apps().size())}});
}

// ---- Taking the system output over ----

bool AudioMixerCoordinator::activateTakeover() {
    const bool activated = takeoverController_->activate();
    if (activated) takeoverRetriesRemaining_ = 0;
    // The default output is on the virtual device again: a driver operation's recovery is done,
    // however the takeover came back (also through a restart's start).
    if (takeoverController_->state().kind == TakeoverState::Kind::active) pendingDriverRecoveryUID_.reset();
    return activated;
}

bool AudioMixerCoordinator::takeOverSystemOutput() {
    autoTakeoverSuppressed_ = false;
    if (runtimeState().kind == MixerRuntimeState::Kind::needsPermission) {
        if (pipeline_->probePermission() != true) {
            beginPermissionRecovery();
            return false;
        }
        // The user asked for this output: the restart must not take it as a change of mind.
        isRecoveringPermission_ = false;
        permissionRecoveryDefaultUID_.reset();
        retryAfterPermission();
        return takeoverState().kind == TakeoverState::Kind::active &&
               runtimeState().kind != MixerRuntimeState::Kind::needsPermission && !takeoverFailureMessage_;
    }
    if (!activateTakeover()) {
        showTransientError(takeoverFailedMessage);
        return false;
    }
    return true;
}

void AudioMixerCoordinator::attemptAutomaticTakeover() {
    if (!isRunning_ || autoTakeoverSuppressed_ || isRecoveringPermission_ ||
        runtimeState().kind == MixerRuntimeState::Kind::needsPermission ||
        takeoverState().kind != TakeoverState::Kind::bypassed) {
        return;
    }
    if (pendingDriverRecoveryUID_) {
        const auto current = currentDefaultOutputUID();
        if (current != pendingDriverRecoveryUID_) {
            // The user picked another output while the driver was being changed.
            pendingDriverRecoveryUID_.reset();
            autoTakeoverSuppressed_ = true;
            return;
        }
    }
    if (!activateTakeover()) scheduleTakeoverRetry();
}

void AudioMixerCoordinator::scheduleTakeoverRetry() {
    if (!hardware_.automaticScheduling || takeoverRetriesRemaining_ < 1) return;
    --takeoverRetriesRemaining_;
    isTakeoverRetryScheduled_ = true;
    // Nothing cancels a retry: it checks its conditions when it runs.
    mainQueue_.after(takeoverRetryDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->isTakeoverRetryScheduled_ = false;
        self->attemptAutomaticTakeover();
    });
}

void AudioMixerCoordinator::scheduleDriverDeviceCheck() {
    if (!hardware_.automaticScheduling) return;
    // The driver may publish its device only after the activate notification reached it.
    mainQueue_.after(driverDeviceCheckDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->isRunning_) return;
        self->deviceManager_->refreshDevices();
        // A failed attempt's retry already waits: a second chain of attempts would exceed the
        // retries armed.
        if (self->takeoverController_->driverDevice() && !self->autoTakeoverSuppressed_ &&
            !self->isTakeoverRetryScheduled_) {
            self->attemptAutomaticTakeover();
        }
    });
}

// ---- Driver operations ----

AudioMixerCoordinator::DriverOperations AudioMixerCoordinator::DriverOperations::installer(
    std::filesystem::path plugInFolder) {
    using AudioDriverInstaller::DriverInstallContext;
    return {.install = [plugInFolder] { AudioDriverInstaller::install(DriverInstallContext::live(plugInFolder)); },
            .uninstall = [plugInFolder] { AudioDriverInstaller::uninstall(DriverInstallContext::live(plugInFolder)); }};
}

void AudioMixerCoordinator::installAudioDriver() { performDriverOperation(false, driverOperations_.install); }

void AudioMixerCoordinator::uninstallAudioDriver() { performDriverOperation(true, driverOperations_.uninstall); }

void AudioMixerCoordinator::performDriverOperation(bool removing, const std::function<void()>& operation) {
    // While taken over, the defaults go back to real devices for the time of the operation; the
    // reaction to leaving `active` stops the pipeline and shows the mixer bypassed meanwhile.
    const bool wasActive = takeoverState().kind == TakeoverState::Kind::active;
    std::optional<std::string> rememberedDefaultUID;
    if (wasActive) {
        autoTakeoverSuppressed_ = true;
        pendingDriverRecoveryUID_.reset();
        isShuttingDown_ = false;
        takeoverController_->restoreSystemDefaults();
        isShuttingDown_ = false;
        rememberedDefaultUID = currentDefaultOutputUID();
    }

    std::exception_ptr failure;
    try {
        operation();
    } catch (...) {
        failure = std::current_exception();
    }

    driverStatus.set(hardware_.driverStatus());
    deviceManager_->refreshDevices();
    takeoverController_->evaluate();
    if (!failure && !removing) {
        hardware_.publishVirtualDevice(true);
        deviceManager_->refreshDevices();
        takeoverController_->evaluate();
        scheduleDriverDeviceCheck();
    }
    // After a successful removal automatic takeover stays off until the virtual device is gone.
    if (wasActive && (failure || !removing)) {
        pendingDriverRecoveryUID_ = rememberedDefaultUID;
        autoTakeoverSuppressed_ = false;
        takeoverRetriesRemaining_ = automaticTakeoverRetries;
        if (takeoverController_->driverDevice()) attemptAutomaticTakeover();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace harlune
