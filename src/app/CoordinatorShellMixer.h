#pragma once

#include <memory>

#include "app/ShellMixer.h"

namespace harlune {
class AudioMixerCoordinator;
}

namespace harlune::app {

// The application's mixer: every call goes to the coordinator (restoring the defaults to its
// takeover controller).
class CoordinatorShellMixer final : public ShellMixer {
public:
    explicit CoordinatorShellMixer(std::shared_ptr<AudioMixerCoordinator> coordinator);

    MixerPanelModel& model() override;
    void start() override;
    void stop() override;
    void resetAll() override;
    void installAudioDriver() override;
    void uninstallAudioDriver() override;
    void setAutoTakeoverSuppressed(bool suppressed) override;
    void clearPendingDriverRecovery() override;
    void setShuttingDown(bool shuttingDown) override;
    void restoreSystemDefaults() override;

    const std::shared_ptr<AudioMixerCoordinator>& coordinator() const { return coordinator_; }

private:
    std::shared_ptr<AudioMixerCoordinator> coordinator_;
};

}  // namespace harlune::app
