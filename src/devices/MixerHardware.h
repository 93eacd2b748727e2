#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/PropertyListener.h"
#include "devices/AudioDeviceInfo.h"
#include "devices/AudioDriverStatus.h"
#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {
class AudioSystem;
class Executor;
class NotificationCenter;
}  // namespace harlune::platform

namespace harlune {

// The seam through which the device manager, the takeover controller and the coordinator reach
// the audio system and the HAL driver: plain operations, copied freely. The live record runs them
// on the audio system; a record made of other operations drives the same logic without it. Every
// operation is called on the main thread.
struct MixerHardware {
    // Called on the main queue with the changed addresses.
    using ListenerHandler = PropertyListenerHandler;
    // Removes a listener; may be called more than once.
    using CancelAction = PropertyListenerCancel;

    // Every device with at least one output channel, in the audio system's order.
    std::function<std::vector<AudioDeviceInfo>()> outputs;
    // The system's device for 'dOut' or 'sOut'; none when the read fails.
    std::function<std::optional<std::uint32_t>(std::uint32_t selector)> defaultDevice;
    std::function<std::optional<std::string>(std::uint32_t device)> deviceUID;
    // Makes the device the system's 'dOut' or 'sOut'; the status, 0 on success.
    std::function<std::int32_t(std::uint32_t selector, std::uint32_t device)> setDefault;
    // The output volume, 0 to 1, averaged over the readable volume elements; none when none is.
    std::function<std::optional<float>(std::uint32_t device)> volume;
    // Writes every volume element; true when at least one accepted the value.
    std::function<bool(std::uint32_t device, float volume)> setVolume;
    std::function<std::vector<std::uint32_t>(std::uint32_t device)> volumeElements;
    // False when it cannot be read.
    std::function<bool(std::uint32_t device)> mute;
    std::function<void(std::uint32_t device, bool muted)> setMute;
    std::function<CancelAction(std::uint32_t object, platform::AudioPropertyAddress address, ListenerHandler handler)>
        listen;
    // Asks the driver to publish (true) or withdraw (false) its virtual device.
    std::function<void(bool publish)> publishVirtualDevice;
    std::function<AudioDriverStatus()> driverStatus;
    // False stops the coordinator from installing timers, deferred checks and retries.
    bool automaticScheduling = true;
    // Runs the action later on the main thread, never inside the caller.
    std::function<void(std::function<void()> action)> deferTakeover;

    // The record on the audio system: listener handlers and deferred actions run on `mainQueue`,
    // the driver hears its two notifications through `notifications`, and `driverStatus` is the
    // driver status check. The three must outlive every copy of the record.
    static MixerHardware live(platform::AudioSystem& audio, platform::Executor& mainQueue,
                              platform::NotificationCenter& notifications,
                              std::function<AudioDriverStatus()> driverStatus);
};

}  // namespace harlune
