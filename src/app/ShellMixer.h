#pragma once

namespace harlune {
class MixerPanelModel;
}

namespace harlune::app {

// The mixer as the shell drives it: the panel's model, start and stop, the quit path's switches,
// the reset and the driver operations. The application's is the coordinator (CoordinatorShellMixer);
// the shell's tests record the calls instead. Main thread only.
class ShellMixer {
public:
    virtual ~ShellMixer() = default;

    // What the panel shows; its runtimeState and driverStatus are what the shell follows.
    virtual MixerPanelModel& model() = 0;

    virtual void start() = 0;
    virtual void stop() = 0;
    // Forgets every stored mixer setting, then stops and starts again.
    virtual void resetAll() = 0;

    // Block until done; throw AudioDriverInstallError when the operation fails or is cancelled.
    virtual void installAudioDriver() = 0;
    virtual void uninstallAudioDriver() = 0;

    // The quit path.
    virtual void setAutoTakeoverSuppressed(bool suppressed) = 0;
    virtual void clearPendingDriverRecovery() = 0;
    virtual void setShuttingDown(bool shuttingDown) = 0;
    // Gives the system default and alert outputs held by the virtual device back to real devices.
    virtual void restoreSystemDefaults() = 0;
};

}  // namespace harlune::app
