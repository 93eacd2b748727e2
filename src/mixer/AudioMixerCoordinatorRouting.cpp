/*
 * Applies changes to app routes, enabled outputs, system and master outputs, volumes and sync
 * delays, then publishes the device lists and maps derived from them. Routes go through the
 * pipeline for running apps; changes made by app key are also written to the stored states, with
 * an empty route standing for the shared outputs. A bulk reset keeps the routes it replaced so
 * that they can be undone, and later route edits drop them. Device edits split between hardware
 * and values stored under the device UID, while the published volume and delay maps are keyed by
 * device ID.
 */
#include <algorithm>
#include <cmath>

#include "audio/SyncDelayMilliseconds.h"
#include "devices/OutputDeviceManager.h"
#include "devices/OutputRouting.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/SystemTakeoverController.h"
#include "preferences/MixerPreferencesStore.h"
#include "preferences/PersistedAppState.h"

namespace harlune {

namespace {

constexpr const char* enableAnOutputMessage = "Enable an output first.";
constexpr const char* someAppOutputsFailedMessage = "Some app outputs could not be changed.";
constexpr const char* allAppsSharedMessage = "All apps use shared outputs.";
constexpr const char* someOutputsFailedMessage = "Some outputs could not be changed.";
constexpr const char* volumeUnavailableMessage = "Volume control unavailable.";
constexpr const char* systemOutputFailedMessage = "Couldn't change the system output.";

// The result points into the given vector, so it must not be used once that vector is changed or
// destroyed. An unknown ID gives null.
const AudioDeviceInfo* deviceWithID(const std::vector<AudioDeviceInfo>& devices, std::uint32_t id) {
    const auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
    return device == devices.end() ? nullptr : &*device;
}

std::vector<std::string> uidsOf(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::string> uids;
    for (const auto& device : devices) uids.push_back(device.uid);
    return uids;
}

}  // namespace

// ---- Derived device lists ----

void AudioMixerCoordinator::refreshOutputDevices() {
    const auto& devices = deviceManager_->allOutputDevices();
    std::vector<AudioDeviceInfo> shared;
    // The shared list keeps the order of the IDs, not that of the full device list. An ID without
    // a matching device is dropped.
    for (const auto id : deviceManager_->sharedOutputDeviceIDs()) {
        if (const auto* device = deviceWithID(devices, id)) shared.push_back(*device);
    }
    allOutputDevices.set(devices);
    sharedOutputDevices.set(std::move(shared));
}

// ---- One application's route ----

std::string AudioMixerCoordinator::outputsFailedMessage(const std::string& rowName) {
    return "Couldn't change outputs for " + rowName + ".";
}

// The undo goes first, even if the change then fails: undoing an earlier reset afterwards would
// overwrite the route chosen here.
void AudioMixerCoordinator::setOutputs(const std::vector<std::string>& uids, const std::shared_ptr<AppAudioState>& row) {
    clearRoutingUndo();
    if (!pipeline_->setOutputDevices(uids, row)) {
        showTransientError(outputsFailedMessage(row->baseName + row->displaySuffix()));
    }
}

// Gives an app its own route, starting from what it plays on now: the shared outputs or, if there
// are none, each enabled device. An app that already has its own route is left alone.
void AudioMixerCoordinator::customiseOutputs(const std::shared_ptr<AppAudioState>& row) {
    if (!row->preferredOutputDeviceUIDs().empty()) return;
    auto candidates = sharedOutputDevices();
    if (candidates.empty()) {
        for (const auto& device : deviceManager_->allOutputDevices()) {
            if (isOutputEnabled(device)) candidates.push_back(device);
        }
    }
    if (candidates.empty()) {
        showTransientError(enableAnOutputMessage);
    } else {
        setOutputs(uidsOf(candidates), row);
    }
}

// With the route A, B, toggling A leaves B, and toggling C gives A, B, C. An app without its own
// route starts one holding just this UID.
void AudioMixerCoordinator::toggleOutput(const std::string& uid, const std::shared_ptr<AppAudioState>& row) {
    auto uids = row->preferredOutputDeviceUIDs();
    const auto found = std::find_if(uids.begin(), uids.end(), [&uid](const auto& entry) { return uidsMatch(entry, uid); });
    if (found == uids.end()) {
        uids.push_back(uid);
    } else if (uids.size() > 1) {
        uids.erase(found);
    } else {
        return;  // a custom route never becomes empty this way
    }
    setOutputs(uids, row);
}

// ---- Several applications' routes ----

std::set<std::string> AudioMixerCoordinator::applyRouting(const std::map<std::string, std::vector<std::string>>& routes) {
    std::set<std::string> failed;
    const auto rows = pipeline_->apps();  // switching may publish the rows again
    for (const auto& row : rows) {
        const auto route = routes.find(row->canonicalBundleID);
        if (route != routes.end() && !pipeline_->setOutputDevices(route->second, row)) failed.insert(route->first);
    }
    // Applications not running have only their stored state: the routes that worked go there for
    // every application, after any save still waiting.
    preferencesStore_->flushPendingSaves();
    // Failed keys are left out of what is stored. If routes for X and Y are requested and Y fails,
    // only the route for X is merged into the saved states.
    auto successful = routes;
    for (const auto& key : failed) successful.erase(key);
    preferencesStore_->envelope.states = applyRoutes(successful, preferencesStore_->envelope.states);
    preferencesStore_->persist();
    if (!failed.empty()) showTransientError(someAppOutputsFailedMessage);
    return failed;
}

void AudioMixerCoordinator::useSharedOutputs(const std::string& overrideID) {
    clearRoutingUndo();
    applyRouting({{overrideID, {}}});
}

// Pending saves are flushed before the routes are read, so that the undo copy includes the latest
// edits.
void AudioMixerCoordinator::resetAllToSharedOutputs() {
    preferencesStore_->flushPendingSaves();
    auto routes = MixerPreferencesStore::routes(preferencesStore_->envelope.states);
    if (routes.empty()) return;  // nothing to reset, nor to forget
    std::map<std::string, std::vector<std::string>> shared;
    // Each app with its own route gets an empty one, which sends it back to the shared outputs.
    for (const auto& [key, uids] : routes) shared.emplace(key, std::vector<std::string>{});
    const auto failed = applyRouting(shared);
    // Only what was really reset can be undone.
    for (const auto& key : failed) routes.erase(key);
    // Set after the switch, when the failures are known. If every app failed, the map is empty and
    // no undo is offered.
    outputRoutingUndo_ = std::move(routes);
    canUndoOutputRouting.set(!outputRoutingUndo_.empty());
    routingActionMessage.set(failed.empty() ? allAppsSharedMessage : someOutputsFailedMessage);
}

void AudioMixerCoordinator::undoOutputRouting() {
    // Copied before clearing, because clearRoutingUndo empties the member. The undo is used up
    // even if some routes cannot be restored.
    const auto previous = outputRoutingUndo_;
    clearRoutingUndo();
    applyRouting(previous);
}

// The routes, the undo flag and the message belong together and are reset as one; a full mixer
// reset also comes through here.
void AudioMixerCoordinator::clearRoutingUndo() {
    outputRoutingUndo_.clear();
    canUndoOutputRouting.set(false);
    routingActionMessage.set(std::nullopt);
}

// ---- Devices: enabled, shared and system outputs ----

bool AudioMixerCoordinator::isOutputEnabled(const AudioDeviceInfo& device) const {
    return isOutputUIDEnabled(device.uid, disabledOutputDeviceUIDs());
}

void AudioMixerCoordinator::setOutputEnabled(bool enabled, const AudioDeviceInfo& device) {
    setOutputEnabled(enabled, device.uid);
}

void AudioMixerCoordinator::setOutputEnabled(bool enabled, const std::string& uid) {
    auto disabled = disabledOutputDeviceUIDs();
    // Matching entries are removed before the UID is added, so disabling an output twice leaves
    // one entry, and enabling removes every matching form of the UID.
    std::erase_if(disabled, [&uid](const auto& entry) { return uidsMatch(entry, uid); });
    if (!enabled) disabled.push_back(uid);
    disabledOutputDeviceUIDs.set(disabled);
    // Stored as a route is: no empty entry, one form per normalised UID (the first).
    preferencesStore_->envelope.disabledOutputDeviceUIDs = cleanedRouteUIDs(disabled);
    preferencesStore_->persist();
    // A changed set re-resolves every session's devices through the topology callback.
    deviceManager_->setDisabledOutputUIDs(std::move(disabled));
    refreshCustomOutputOverrides(std::nullopt);
}

void AudioMixerCoordinator::toggleMasterOutput(std::uint32_t deviceID) {
    auto masters = masterOutputDeviceIDs();
    const auto found = std::find(masters.begin(), masters.end(), deviceID);
    if (found == masters.end()) {
        masters.push_back(deviceID);
    } else if (masters.size() > 1) {
        masters.erase(found);
    } else {
        return;  // the master outputs never become empty
    }
    takeoverController_->setMasterOutputs(masters);
}

// During a takeover the default output is the virtual device, so the choice replaces the master
// outputs with this one device. Otherwise the system default itself is changed.
void AudioMixerCoordinator::selectSystemOutput(std::uint32_t deviceID) {
    if (takeoverState().kind == TakeoverState::Kind::active) {
        takeoverController_->setMasterOutputs({deviceID});
    } else if (!deviceManager_->setDefaultOutputDevice(deviceID)) {
        // Also for device 0 and for the device that already is the default.
        showTransientError(systemOutputFailedMessage);
    }
}

// ---- Volumes ----

void AudioMixerCoordinator::setSystemVolume(double volume) {
    // Device ID 0 means there is no default output, and the call then does nothing.
    if (const auto device = deviceManager_->defaultDeviceID(); device != 0) deviceManager_->setDeviceVolume(device, volume);
}

void AudioMixerCoordinator::setMasterVolume(double volume) {
    const auto device = takeoverController_->boundDeviceID();
    if (!device) return;
    // NaN and both infinities become 0, so a broken value mutes rather than plays at full level.
    // Finite values are limited: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    takeoverController_->hardware().setVolume(*device, static_cast<float>(clamped));
    // The current mute state is passed along unchanged, since applyMaster takes both values;
    // setMasterMuted does the same with the volume.
    takeoverController_->applyMaster(takeoverController_->masterMuted(), clamped);
}

void AudioMixerCoordinator::setMasterMuted(bool muted) {
    const auto device = takeoverController_->boundDeviceID();
    if (!device) return;
    takeoverController_->hardware().setMute(*device, muted);
    takeoverController_->applyMaster(muted, takeoverController_->masterVolume());
}

void AudioMixerCoordinator::setDeviceVolume(std::uint32_t deviceID, double volume) {
    // Null here covers two cases: the device has a hardware volume, or its ID is unknown. Both go
    // to the device manager, whose refusal is shown as an error.
    const auto* device = deviceManager_->deviceVolumes().contains(deviceID)
                             ? nullptr
                             : deviceWithID(deviceManager_->allOutputDevices(), deviceID);
    if (!device) {
        if (!deviceManager_->setDeviceVolume(deviceID, volume)) showTransientError(volumeUnavailableMessage);
        return;
    }
    // No hardware volume: the sessions scale what they send the device, at once.
    preferencesStore_->setDeviceSoftwareVolume(device->uid, volume);
    pushOutputVolumes();
    refreshDeviceVolumes(std::nullopt, std::nullopt);
}

// Merges hardware and software volumes into one map. An argument left out is read from the device
// manager, so a caller can pass in just what it already has.
void AudioMixerCoordinator::refreshDeviceVolumes(const std::optional<std::map<std::uint32_t, double>>& hardwareVolumes,
                                                 const std::optional<std::vector<AudioDeviceInfo>>& devices) {
    auto volumes = hardwareVolumes.value_or(deviceManager_->deviceVolumes());
    const auto& stored = preferencesStore_->envelope.deviceSoftwareVolumes;
    std::set<std::uint32_t> software;
    for (const auto& device : devices.value_or(deviceManager_->visibleDevices())) {
        // A hardware volume wins over a stored one. With hardware volumes {5: 0.4} and devices 5
        // and 7, device 5 keeps 0.4, while 7 takes its stored value, or 1.0 if it has none, and is
        // listed as software controlled.
        if (volumes.contains(device.id)) continue;
        const auto found = stored.find(device.uid);
        volumes[device.id] = savedUnitValue(found != stored.end() ? found->second : 1.0);
        software.insert(device.id);
    }
    softwareVolumeDeviceIDs.set(std::move(software));
    deviceVolumes.set(std::move(volumes));
}

// ---- Sync delays ----

void AudioMixerCoordinator::setSyncDelay(std::uint32_t deviceID, double milliseconds) {
    const auto* device = deviceWithID(outputDeviceList(), deviceID);
    if (!device) return;
    const auto uid = device->uid;
    const double delay = wholeSyncDelayMilliseconds(milliseconds);
    auto delays = syncDelays();
    if (delay > 0) {
        delays.insert_or_assign(deviceID, delay);
    } else {
        // The published map holds positive delays only, so 0 is shown by absence. The 0 is still
        // scheduled below, or the earlier stored delay would stay.
        delays.erase(deviceID);
    }
    syncDelays.set(std::move(delays));
    // Reaches the stored document and the sessions once the editing pauses.
    syncDelayCommitter_->schedule(uid, delay);
}

void AudioMixerCoordinator::refreshSyncDelays(const std::optional<std::vector<AudioDeviceInfo>>& devices) {
    const auto& pending = syncDelayCommitter_->pending();
    const auto& stored = preferencesStore_->envelope.deviceSyncDelays;
    std::map<std::uint32_t, double> delays;
    for (const auto& device : devices.value_or(outputDeviceList())) {
        double delay = 0;
        // A waiting edit wins over the stored delay, even when it is 0: with 40 stored and 0
        // waiting, the device gets no entry, so a refresh does not bring the old value back.
        if (const auto waiting = pending.find(device.uid); waiting != pending.end()) {
            delay = waiting->second;  // already whole milliseconds
        } else if (const auto saved = stored.find(device.uid); saved != stored.end()) {
            delay = wholeSyncDelayMilliseconds(saved->second);
        }
        if (delay > 0) delays[device.id] = delay;
    }
    syncDelays.set(std::move(delays));
}

}  // namespace harlune
