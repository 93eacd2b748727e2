/*
 * Stands in for the mixer hardware, answering from public fields that a test fills in and logging
 * the calls it receives. record() wraps the fields in a MixerHardware whose functions mostly point
 * back at this object, so it must outlive the record and stay at the same address. Changes to the
 * fields show in the next call, and listeners run when the test calls fire().
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/MixerHardware.h"

namespace harlune::testsupport {

// A hardware record over plain values, counting the calls the device logic makes. Listeners are
// kept until cancelled; fire() calls the live ones of an address as the main queue would.
struct FakeMixerHardware {
    // Shared between the list and the cancel action, which just sets the flag; the entry stays in
    // the list.
    struct Listener {
        std::uint32_t object;
        platform::AudioPropertyAddress address;
        MixerHardware::ListenerHandler handler;
        bool cancelled = false;
    };

    std::vector<AudioDeviceInfo> devices;
    std::optional<std::uint32_t> defaultOutput;
    std::map<std::uint32_t, std::string> uids;  // answers of deviceUID beyond `devices`
    std::map<std::uint32_t, float> volumes;     // devices with a readable volume
    std::map<std::uint32_t, std::vector<std::uint32_t>> elements;  // volume elements; [0] when absent
    // When false, setVolume reports a refusal and leaves `volumes` alone, but the attempt is still
    // logged in volumeWrites.
    bool acceptVolumes = true;
    std::int32_t setDefaultStatus = 0;

    int outputCalls = 0;
    int volumeReads = 0;
    std::vector<std::pair<std::uint32_t, float>> volumeWrites;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> defaultWrites;  // (selector, device)
    std::vector<std::shared_ptr<Listener>> listeners;
    // Actions handed to deferTakeover wait here until the test runs them.
    std::vector<std::function<void()>> deferred;

    MixerHardware record() {
        MixerHardware hardware;
        hardware.outputs = [this] {
            ++outputCalls;
            return devices;
        };
        // The selector is ignored, so the default output and the default system output give the
        // same answer.
        hardware.defaultDevice = [this](std::uint32_t) { return defaultOutput; };
        hardware.deviceUID = [this](std::uint32_t device) -> std::optional<std::string> {
            // A device in `devices` takes precedence over an entry in `uids`.
            for (const auto& info : devices) {
                if (info.id == device) return info.uid;
            }
            if (auto uid = uids.find(device); uid != uids.end()) return uid->second;
            return std::nullopt;
        };
        // Writing a default is logged but does not change defaultOutput; a test that wants the
        // change to take effect sets the field itself.
        hardware.setDefault = [this](std::uint32_t selector, std::uint32_t device) {
            defaultWrites.emplace_back(selector, device);
            return setDefaultStatus;
        };
        hardware.volume = [this](std::uint32_t device) -> std::optional<float> {
            // Counted before the lookup, so reads of devices without a volume count too.
            ++volumeReads;
            if (auto volume = volumes.find(device); volume != volumes.end()) return volume->second;
            return std::nullopt;
        };
        hardware.setVolume = [this](std::uint32_t device, float volume) {
            volumeWrites.emplace_back(device, volume);
            // An accepted write also gives a readable volume to a device that had none.
            if (acceptVolumes) volumes[device] = volume;
            return acceptVolumes;
        };
        hardware.volumeElements = [this](std::uint32_t device) {
            auto found = elements.find(device);
            return found == elements.end() ? std::vector<std::uint32_t>{0} : found->second;
        };
        hardware.mute = [](std::uint32_t) { return false; };
        hardware.setMute = [](std::uint32_t, bool) {};
        hardware.listen = [this](std::uint32_t object, platform::AudioPropertyAddress address,
                                 MixerHardware::ListenerHandler handler) -> MixerHardware::CancelAction {
            auto listener = std::make_shared<Listener>(Listener{object, address, std::move(handler)});
            listeners.push_back(listener);
            // The action holds its own reference to the listener, so it may be called repeatedly.
            return [listener] { listener->cancelled = true; };
        };
        hardware.publishVirtualDevice = [](bool) {};
        hardware.driverStatus = [] { return AudioDriverStatus::unavailable(); };
        hardware.deferTakeover = [this](std::function<void()> action) { deferred.push_back(std::move(action)); };
        return hardware;
    }

    // Calls every live listener of the address; answers how many ran.
    int fire(std::uint32_t object, std::uint32_t selector, std::uint32_t element = 0) {
        int called = 0;
        // Works on a copy because a handler may call listen() and reallocate the list. Listeners
        // added meanwhile wait for the next fire(), while one cancelled by an earlier handler is
        // skipped, since the flag is read at its turn. The address's scope is not compared.
        for (auto listener : std::vector(listeners)) {
            if (listener->cancelled || listener->object != object || listener->address.selector != selector ||
                listener->address.element != element) {
                continue;
            }
            listener->handler({&listener->address, 1});
            ++called;
        }
        return called;
    }

    // Falls back to 0 once the device logic has cancelled everything it registered.
    std::size_t liveListeners() const {
        std::size_t live = 0;
        for (const auto& listener : listeners) live += listener->cancelled ? 0 : 1;
        return live;
    }
};

}  // namespace harlune::testsupport
