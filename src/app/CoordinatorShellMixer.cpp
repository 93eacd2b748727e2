/*
 * Adapts the mixer coordinator to the interface the application shell uses, adding no state or
 * logic of its own. Calls run directly on the caller's thread, and whatever the coordinator throws
 * reaches the caller.
 */
#include "app/CoordinatorShellMixer.h"

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"

namespace harlune::app {

// The pointer must not be null, since the methods dereference it unchecked. Sharing ownership
// keeps the coordinator alive as long as this object.
CoordinatorShellMixer::CoordinatorShellMixer(std::shared_ptr<AudioMixerCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

// The coordinator itself is the panel model, so the reference is valid only while the coordinator
// lives.
MixerPanelModel& CoordinatorShellMixer::model() { return *coordinator_; }
void CoordinatorShellMixer::start() { coordinator_->start(); }
void CoordinatorShellMixer::stop() { coordinator_->stop(); }
void CoordinatorShellMixer::resetAll() { coordinator_->resetAll(); }
void CoordinatorShellMixer::installAudioDriver() { coordinator_->installAudioDriver(); }
void CoordinatorShellMixer::uninstallAudioDriver() { coordinator_->uninstallAudioDriver(); }
void CoordinatorShellMixer::setAutoTakeoverSuppressed(bool suppressed) {
    coordinator_->setAutoTakeoverSuppressed(suppressed);
}
void CoordinatorShellMixer::clearPendingDriverRecovery() { coordinator_->clearPendingDriverRecovery(); }
void CoordinatorShellMixer::setShuttingDown(bool shuttingDown) { coordinator_->setShuttingDown(shuttingDown); }
void CoordinatorShellMixer::restoreSystemDefaults() { coordinator_->takeoverController()->restoreSystemDefaults(); }

}  // namespace harlune::app
