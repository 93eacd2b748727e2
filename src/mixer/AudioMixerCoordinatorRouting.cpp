#include "audio/VolumeClamp.h"
#include "devices/OutputDeviceManager.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "preferences/MixerPreferencesStore.h"

namespace harlune {

void AudioMixerCoordinator::refreshDeviceVolumes(const std::optional<std::map<std::uint32_t, double>>& hardwareVolumes,
                                                 const std::optional<std::vector<AudioDeviceInfo>>& devices) {
    auto volumes = hardwareVolumes.value_or(deviceManager_->deviceVolumes());
    const auto& stored = preferencesStore_->envelope.deviceSoftwareVolumes;
    std::set<std::uint32_t> software;
    for (const auto& device : devices.value_or(deviceManager_->visibleDevices())) {
        if (volumes.contains(device.id)) continue;
        const auto found = stored.find(device.uid);
        volumes[device.id] = clampedVolume(found != stored.end() ? found->second : 1.0);
        software.insert(device.id);
    }
    softwareVolumeDeviceIDs.set(std::move(software));
    deviceVolumes.set(std::move(volumes));
}

void AudioMixerCoordinator::refreshSyncDelays(const std::optional<std::vector<AudioDeviceInfo>>& devices) {
    const auto& pending = syncDelayCommitter_->pending();
    const auto& stored = preferencesStore_->envelope.deviceSyncDelays;
    std::map<std::uint32_t, double> delays;
    for (const auto& device : devices.value_or(outputDeviceList())) {
        double delay = 0;
        if (const auto waiting = pending.find(device.uid); waiting != pending.end()) {
            delay = waiting->second;  // already whole milliseconds
        } else if (const auto saved = stored.find(device.uid); saved != stored.end()) {
            delay = wholeSyncDelayMilliseconds(saved->second);
        }
        if (delay > 0) delays[device.id] = delay;
    }
    syncDelays.set(std::move(delays));
}

void AudioMixerCoordinator::clearRoutingUndo() {
    outputRoutingUndo_.clear();
    canUndoOutputRouting.set(false);
    routingActionMessage.set(std::nullopt);
}

}  // namespace harlune
