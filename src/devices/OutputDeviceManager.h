#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/AudioDeviceInfo.h"
#include "devices/MixerHardware.h"
#include "devices/OutputDeviceKind.h"
#include "platform/dispatch/Published.h"

namespace harlune {

class AppSettingsStore;

// The system's picture of the output devices: what the audio system reports, what may be played
// to, what the panel lists, the default output, the hardware volumes and the disabled outputs.
// It turns a requested list of devices into the devices a session may really play to, and picks
// the shared outputs. It reaches the audio system only through its hardware record and reports
// every change of the device picture through onDeviceTopologyChanged. Main thread only.
class OutputDeviceManager : public std::enable_shared_from_this<OutputDeviceManager> {
public:
    // Every aggregate device this application makes has this in its UID: the manager never lists
    // them, and the orphan sweep removes those an earlier run left behind.
    static constexpr std::string_view aggregateUIDMark = "org.fenwold.harlune.aggregate";

    static std::shared_ptr<OutputDeviceManager> create(std::shared_ptr<AppSettingsStore> settingsStore,
                                                       MixerHardware hardware);

    // The devices the panel lists.
    platform::Published<std::vector<AudioDeviceInfo>> visibleDevices;
    // What the hardware's outputs last answered, the driver's virtual device included.
    platform::Published<std::vector<AudioDeviceInfo>> rawOutputDevices;
    platform::Published<std::uint32_t> defaultDeviceID{0};
    // The hardware volume of the default device, and whether it has a readable one.
    platform::Published<double> systemVolume{1.0};
    platform::Published<bool> systemVolumeAvailable{false};
    // The hardware volume of each usable device that has a readable one.
    platform::Published<std::map<std::uint32_t, double>> deviceVolumes;

    // While the system output is taken over: the master outputs. Set by the takeover controller
    // only, which then calls recomputeVisibleDevices() and onDeviceTopologyChanged itself.
    std::optional<std::vector<std::uint32_t>> masterOutputDeviceIDs;
    // Called after the device picture changed.
    std::function<void()> onDeviceTopologyChanged;

    // Every usable output, virtual ones included, sorted by name.
    const std::vector<AudioDeviceInfo>& allOutputDevices() const { return allOutputDevices_; }
    const std::vector<std::string>& disabledOutputUIDs() const { return disabledOutputUIDs_; }

    void start();
    void stop();
    void refreshDevices();
    // Clamps to 0...1; false (and nothing changes) when the hardware refuses the value.
    bool setDeviceVolume(std::uint32_t deviceID, double volume);
    // False for 0, for the current default and when the hardware refuses; the default-output
    // listener brings the change in.
    bool setDefaultOutputDevice(std::uint32_t deviceID);
    std::vector<std::uint32_t> sharedOutputDeviceIDs() const;
    // The devices a session asking for `requested` may play to; the shared outputs when none.
    std::vector<std::uint32_t> resolveOutputDeviceIDs(const std::vector<std::uint32_t>& requested) const;
    void setDisabledOutputUIDs(std::vector<std::string> uids);
    void recomputeVisibleDevices();

    // Drops inputs, Harlune's own aggregates and virtual device, microphones and (unless shown or
    // kept) virtual devices; merges devices of the same name, preferring the ":output" one; sorts
    // by name.
    static std::vector<AudioDeviceInfo> filterOutputDevices(const std::vector<AudioDeviceInfo>& devices,
                                                            bool showVirtual, const std::set<std::uint32_t>& keeping);
    static bool isVirtualDeviceName(std::string_view name);
    static bool isBuiltInSpeakerName(std::string_view name);
    // The short name the panel shows.
    static std::string displayName(std::string_view name);
    static OutputDeviceKind deviceKind(std::string_view name, std::uint32_t transportType);

private:
    OutputDeviceManager(std::shared_ptr<AppSettingsStore> settingsStore, MixerHardware hardware);

    void syncVolumeListeners();
    void refreshVolumes();
    std::uint32_t resolveDefaultDeviceID(const std::vector<AudioDeviceInfo>& devices) const;
    void updateSystemVolume();
    bool isDriverDevice(std::uint32_t deviceID) const;
    void volumeChanged(std::uint32_t deviceID);
    std::set<std::uint32_t> keepingSet(std::uint32_t defaultID) const;
    // A listener handler that calls `action` on this manager while it lives.
    MixerHardware::ListenerHandler weakHandler(std::function<void(OutputDeviceManager&)> action);

    MixerHardware hardware_;
    std::shared_ptr<AppSettingsStore> settingsStore_;
    std::vector<AudioDeviceInfo> allOutputDevices_;
    std::vector<std::string> disabledOutputUIDs_;
    MixerHardware::CancelAction deviceListenerRemoval_;
    MixerHardware::CancelAction defaultOutputListenerRemoval_;
    std::map<std::uint32_t, std::vector<MixerHardware::CancelAction>> volumeListenerRemovals_;
};

}  // namespace harlune
