#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/AudioDriverStatus.h"
#include "mixer/MixerRoutingModel.h"
#include "mixer/MixerRuntimeState.h"
#include "mixer/TakeoverState.h"
#include "pipeline/AppAudioState.h"
#include "platform/dispatch/Published.h"

namespace harlune {

// Everything the panel's mixer view reads and calls beyond the routing: the mixer's state, its
// rows, the system and master volumes, and the operations behind the panel's buttons and master
// slider. The coordinator is its one implementation; the view takes a MixerPanelModel& so that its
// tests and the gallery can use a small fake instead.
//
// The same contract as MixerRoutingModel: main thread only, the implementation alone assigns the
// published values, and an operation may publish before it returns.
class MixerPanelModel : public MixerRoutingModel {
public:
    // The rows, in the order the panel lists them.
    platform::Published<std::vector<std::shared_ptr<AppAudioState>>> apps;
    platform::Published<MixerRuntimeState> runtimeState;
    // A failed user action, shown for a few seconds.
    platform::Published<std::optional<std::string>> transientError;
    platform::Published<AudioDriverStatus> driverStatus;
    platform::Published<TakeoverState> takeoverState;
    // The default output's hardware volume, and whether it has one.
    platform::Published<double> systemVolume{1.0};
    platform::Published<bool> systemVolumeAvailable{false};
    // While the system output is taken over: where the mixed output plays, and its master gain.
    platform::Published<std::vector<std::uint32_t>> masterOutputDeviceIDs;
    platform::Published<double> masterVolume{1.0};
    platform::Published<bool> masterMuted{false};

    // Stops and starts the mixer again, after the user changed the capture permission.
    virtual void retryAfterPermission() = 0;
    // Takes the system output over; true when it now is.
    virtual bool takeOverSystemOutput() = 0;
    // The default output's hardware volume, 0...1.
    virtual void setSystemVolume(double volume) = 0;
    // While the system output is taken over: the driver device's volume and the master gain,
    // clamped to 0...1. Nothing without a driver device bound to the takeover.
    virtual void setMasterVolume(double volume) = 0;
    // While the system output is taken over: the driver device's mute and the master mute.
    // Nothing without a driver device bound to the takeover.
    virtual void setMasterMuted(bool muted) = 0;

protected:
    MixerPanelModel() = default;
};

}  // namespace harlune
