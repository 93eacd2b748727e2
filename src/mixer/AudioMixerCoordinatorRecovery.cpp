#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"

namespace harlune {

namespace {

using Kind = TakeoverState::Kind;

}  // namespace

// ---- The capture permission ----

void AudioMixerCoordinator::updatePermissionPolling() {
    if (runtimeState().kind == MixerRuntimeState::Kind::needsPermission && hardware_.automaticScheduling) {
        if (permissionPollTimer_) return;
        permissionPollTimer_ = mainQueue_.every(permissionPollInterval, [&queue = mainQueue_, weak = weak_from_this()] {
            queue.post([weak] {
                if (const auto self = weak.lock()) self->permissionPollTick();
            });
        });
        return;
    }
    if (permissionPollTimer_) permissionPollTimer_->cancel();
    permissionPollTimer_.reset();
}

void AudioMixerCoordinator::permissionPollTick() {
    if (runtimeState().kind != MixerRuntimeState::Kind::needsPermission) return;
    // The virtual device may hold a default again (the user chose it, or it came back): the user
    // must hear something while the mixer cannot run.
    const auto alertDevice = hardware_.defaultDevice(platform::selector::defaultSystemOutput);
    const bool holdsOutput = currentDefaultOutputUID() == virtual_device_driver::deviceUID;
    const bool holdsAlert = alertDevice && hardware_.deviceUID(*alertDevice) == virtual_device_driver::deviceUID;
    if (holdsOutput || holdsAlert) {
        takeoverController_->restoreSystemDefaults();
        if (holdsOutput) permissionRecoveryDefaultUID_ = currentDefaultOutputUID();
    }
    if (pipeline_->probePermission() == true) retryAfterPermission();
}

void AudioMixerCoordinator::beginPermissionRecovery() {
    // First, so that the takeover's reactions to the restore below stay away.
    isRecoveringPermission_ = true;
    takeoverController_->restoreSystemDefaults();
    permissionRecoveryDefaultUID_ = currentDefaultOutputUID();
    setRuntimeState(MixerRuntimeState::needsPermission());
}

void AudioMixerCoordinator::retryAfterPermission() {
    if (isRecoveringPermission_) {
        // Another default output than the one given back: the user chose it meanwhile.
        if (currentDefaultOutputUID() != permissionRecoveryDefaultUID_) autoTakeoverSuppressed_ = true;
        isRecoveringPermission_ = false;
        permissionRecoveryDefaultUID_.reset();
    }
    setRuntimeState(MixerRuntimeState::retryingPermission());
    DiagnosticsLogger::log({DiagnosticsSeverity::info, "permissions", "retry_after_permission",
                            "Retrying mixer startup after permission change.", {}});
    stop();
    start();
}

// ---- The audio service restarting ----

void AudioMixerCoordinator::installServiceRestartListener() {
    if (serviceRestartListenerRemoval_) return;
    serviceRestartListenerRemoval_ =
        hardware_.listen(platform::systemObject, platform::globalAddress(platform::selector::serviceRestarted),
                         [weak = weak_from_this()](auto) {
                             if (const auto self = weak.lock()) self->audioServiceRestarted();
                         });
}

void AudioMixerCoordinator::audioServiceRestarted() {
    DiagnosticsLogger::log({DiagnosticsSeverity::warning, "audio", "coreaudio_restarted",
                            "coreaudiod restarted; rebuilding the pipeline.", {}});
    // Every object of the old service is gone: stopping must not touch them.
    pipeline_->invalidateForServiceRestart();
    stop();
    start();
}

// ---- Reactions to the takeover and the devices ----

void AudioMixerCoordinator::takeoverStateChanged(const TakeoverState& from, const TakeoverState& to) {
    if (!isRunning_ || isRecoveringPermission_) return;
    if (to.kind == Kind::unavailable) {
        // The virtual device is gone: nothing to suppress any more, and the rows play on their own.
        autoTakeoverSuppressed_ = false;
        if (!pipeline_->isRunning()) startPipeline();
    } else if (from.kind == Kind::bypassed && to.kind == Kind::active) {
        if (!pipeline_->isRunning()) startPipeline();
    } else if (from.kind == Kind::unavailable && to.kind == Kind::bypassed) {
        if (!autoTakeoverSuppressed_) {
            hardware_.deferTakeover([weak = weak_from_this()] {
                if (const auto self = weak.lock()) self->attemptAutomaticTakeover();
            });
        }
    } else if (from.kind == Kind::active && to.kind == Kind::bypassed) {
        // The user chose another output: the mixer steps aside until asked to take over again.
        autoTakeoverSuppressed_ = true;
        takeoverController_->restoreSystemDefaults();  // the alert output may still be held
        pipeline_->stop();
        if (!isShuttingDown_) setRuntimeState(MixerRuntimeState::bypassed());
    }
}

void AudioMixerCoordinator::deviceTopologyChanged() {
    // May come back here once from inside; the inner evaluation then returns at once.
    takeoverController_->evaluate();
    pushOutputVolumes();
    pipeline_->reconcileAfterDeviceChange();
}

void AudioMixerCoordinator::takeoverActivationErrorChanged(const std::optional<std::string>& error) {
    takeoverFailureMessage_ = error;
    updateDegradedState();
}

void AudioMixerCoordinator::updateDegradedState() {
    const auto state = runtimeState().kind;
    if (state == MixerRuntimeState::Kind::needsPermission || state == MixerRuntimeState::Kind::bypassed) return;
    auto message = pipeline_->statusMessage();
    if (!message) message = takeoverFailureMessage_;
    if (message) {
        // Assigned also when equal: observers hear of every failure report.
        setRuntimeState(MixerRuntimeState::degraded(std::move(*message)));
    } else if (state != MixerRuntimeState::Kind::retryingPermission) {
        setRuntimeState(MixerRuntimeState::ready());
    }
}

void AudioMixerCoordinator::showTransientError(const std::string& message) {
    transientError.set(message);
    // Cleared by the newest message's own timeout only, even when an older one said the same.
    const auto sequence = ++transientErrorSequence_;
    mainQueue_.after(transientErrorLifetime, [weak = weak_from_this(), sequence] {
        const auto self = weak.lock();
        if (self && self->transientErrorSequence_ == sequence) self->transientError.set(std::nullopt);
    });
}

}  // namespace harlune
