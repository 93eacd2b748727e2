/*
 * Builds the live MixerHardware record, whose operations read and write device properties through
 * the audio system. The helpers above `live` carry the logic that takes more than one property
 * call: listing output devices, finding the elements that hold a volume, and averaging or writing
 * across them. `live` wraps these and the single-property operations in lambdas that keep
 * references to the audio system, the main queue and the notification center. Nothing is cached,
 * so each call asks the hardware again.
 */
#include "devices/MixerHardware.h"

#include <numeric>

#include "audio/hal/AudioPropertyListenerAPI.h"
#include "audio/hal/PropertyListener.h"
#include "audio/hal/PropertyReaders.h"
#include "audio/VolumeClamp.h"
#include "devices/VirtualDeviceDriver.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/Executor.h"
#include "platform/notify/NotificationCenter.h"

namespace harlune {

namespace {

namespace selector = platform::selector;
namespace scope = platform::scope;
using platform::AudioPropertyAddress;
using platform::AudioSystem;
using platform::globalAddress;
using platform::systemObject;

constexpr AudioPropertyAddress volumeAddress(std::uint32_t element) { return {selector::volume, scope::output, element}; }
constexpr AudioPropertyAddress muteAddress{selector::mute, scope::output, platform::mainElement};

// Adds up the channels of all buffers in the output layout, so buffers of 2 and 6 channels give 8.
// An unreadable layout gives an empty list and therefore 0, which makes `outputs` leave the device
// out.
int outputChannelCount(AudioSystem& audio, std::uint32_t device) {
    const auto counts = streamChannelCounts(audio, device, scope::output);
    return std::accumulate(counts.begin(), counts.end(), 0);
}

std::vector<AudioDeviceInfo> outputs(AudioSystem& audio) {
    std::vector<AudioDeviceInfo> devices;
    for (auto id : readUInt32ArrayProperty(audio, systemObject, selector::devices, scope::global, platform::mainElement)) {
        if (outputChannelCount(audio, id) <= 0) continue;
        const auto read = [&](std::uint32_t property) {
            return readStringProperty(audio, id, property, scope::global, platform::mainElement);
        };
        // A property that cannot be read gets a neutral value and the device stays in the list, so
        // one failed read does not make an output disappear.
        devices.push_back({id, read(selector::name).value_or("Unknown"), read(selector::uid).value_or(""),
                           readUInt32Property(audio, id, selector::transportType, scope::global, platform::mainElement)
                               .value_or(0)});
    }
    return devices;
}

// The main element when it carries the volume, else each channel's element that does.
std::vector<std::uint32_t> volumeElements(AudioSystem& audio, std::uint32_t device) {
    // The main element wins whenever it has the property, and the channels are then not asked.
    // `volume` and `setVolume` both rely on this choice, so they act on the same elements.
    if (audio.hasProperty(device, volumeAddress(platform::mainElement))) return {platform::mainElement};
    std::vector<std::uint32_t> elements;
    const auto channels = outputChannelCount(audio, device);
    // Channel elements count from 1. A device with no volume on any element gives an empty list,
    // which makes `volume` return none and `setVolume` return false.
    for (int channel = 1; channel <= channels; ++channel) {
        if (audio.hasProperty(device, volumeAddress(std::uint32_t(channel)))) elements.push_back(std::uint32_t(channel));
    }
    return elements;
}

std::optional<float> volume(AudioSystem& audio, std::uint32_t device) {
    float sum = 0;
    int readable = 0;
    for (auto element : volumeElements(audio, device)) {
        if (auto value = readFloat32Property(audio, device, selector::volume, scope::output, element)) {
            sum += *value;
            // Only elements that answered enter the divisor. With readings of 0.4 and 0.6 and a
            // third element that fails, the result is 0.5; dividing by all three would pull it
            // down.
            ++readable;
        }
    }
    // This return also keeps the division below from dividing by zero.
    if (readable == 0) return std::nullopt;
    return clampedVolume(sum / float(readable));
}

bool setVolume(AudioSystem& audio, std::uint32_t device, float value) {
    const auto clamped = clampedVolume(value);
    bool accepted = false;
    for (auto element : volumeElements(audio, device)) {
        // Every element is written even after a refusal, so one stuck channel does not hold the others.
        accepted |= audio.setPropertyData(device, volumeAddress(element), sizeof clamped, &clamped) == platform::status::ok;
    }
    return accepted;
}

}  // namespace

MixerHardware MixerHardware::live(AudioSystem& audio, platform::Executor& mainQueue,
                                  platform::NotificationCenter& notifications,
                                  std::function<AudioDriverStatus()> driverStatus) {
    // Inside this member function the bare names `outputs`, `volume`, `setVolume` and
    // `volumeElements` mean the record's fields, so the helpers need the `harlune::` prefix.
    MixerHardware hardware;
    hardware.outputs = [&audio] { return harlune::outputs(audio); };
    hardware.defaultDevice = [&audio](std::uint32_t which) {
        return readUInt32Property(audio, systemObject, which, scope::global, platform::mainElement);
    };
    hardware.deviceUID = [&audio](std::uint32_t device) { return readDeviceUID(audio, device); };
    hardware.setDefault = [&audio](std::uint32_t which, std::uint32_t device) {
        return audio.setPropertyData(systemObject, globalAddress(which), sizeof device, &device);
    };
    hardware.volume = [&audio](std::uint32_t device) { return harlune::volume(audio, device); };
    hardware.setVolume = [&audio](std::uint32_t device, float value) { return harlune::setVolume(audio, device, value); };
    hardware.volumeElements = [&audio](std::uint32_t device) { return harlune::volumeElements(audio, device); };
    hardware.mute = [&audio](std::uint32_t device) {
        const auto muted = readUInt32Property(audio, device, selector::mute, scope::output, platform::mainElement);
        // Only the main element is asked. An unreadable property counts as not muted, and any
        // nonzero value counts as muted.
        return muted.value_or(0) != 0;
    };
    hardware.setMute = [&audio](std::uint32_t device, bool muted) {
        // The property is a 32-bit integer, so the flag is widened first; passing the `bool`
        // itself would send the wrong size. The status is dropped, so callers learn nothing of a
        // refusal.
        const std::uint32_t value = muted ? 1 : 0;
        audio.setPropertyData(device, muteAddress, sizeof value, &value);
    };
    // The listener API is held by value and lives as long as the record's copies, while the queue
    // is only referenced.
    hardware.listen = [api = AudioPropertyListenerAPI::live(audio), &mainQueue](
                          std::uint32_t object, AudioPropertyAddress address, ListenerHandler handler) {
        return addPropertyListener(api, mainQueue, object, address, std::move(handler));
    };
    hardware.publishVirtualDevice = [&notifications](bool publish) {
        notifications.post(publish ? virtual_device_driver::activateNotification
                                   : virtual_device_driver::deactivateNotification);
    };
    hardware.driverStatus = std::move(driverStatus);
    hardware.automaticScheduling = true;
    // Posting puts the action on the queue instead of running it within the call, so the caller
    // finishes its own state changes first.
    hardware.deferTakeover = [&mainQueue](std::function<void()> action) { mainQueue.post(std::move(action)); };
    return hardware;
}

}  // namespace harlune
