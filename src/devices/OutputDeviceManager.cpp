/*
 * Tracks the output devices, the system default and the device volumes, and works out which
 * devices sound should go to. Hardware listeners lead to refreshDevices or volumeChanged, which
 * read the hardware again and store the results. One raw device list is filtered into two: a full
 * usable list for volumes and routing, and a visible list that depends on the advanced-outputs
 * setting. State is stored before onDeviceTopologyChanged runs, so the callback sees the new
 * values. Objects must be owned by a shared_ptr, as `create` arranges, because the listener
 * handlers reach the manager through a weak reference.
 */
#include "devices/OutputDeviceManager.h"

#include <algorithm>
#include <array>

#include "audio/hal/Decimal.h"
#include "audio/VolumeClamp.h"
#include "devices/DeviceNameText.h"
#include "devices/OutputRouting.h"
#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "platform/foundation/LocalizedCompare.h"
#include "services/AppSettingsStore.h"

namespace harlune {

namespace {

using platform::fourCC;

// These words and the microphone words must be lower case, since they are searched for in
// lower-cased names.
constexpr std::array<std::string_view, 6> virtualDeviceWords{"blackhole",   "loopback", "teams audio",
                                                             "vb-cable",    "soundflower", "virtual"};
// The leading space in " mic" demands a word start after other text, so "Microsoft Teams Audio" is
// not taken for a microphone.
constexpr std::array<std::string_view, 2> microphoneWords{"microphone", " mic"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> displayNameAliases{{
    {"Microsoft Teams Audio", "Teams"},
}};
// These are matched with their capitals. The space ending "Mac " admits "Mac mini Speakers" but
// not "Machine Speakers".
constexpr std::array<std::string_view, 3> builtInSpeakerPrefixes{"MacBook", "iMac", "Mac "};

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [text](auto word) { return text.find(word) != text.npos; });
}

}  // namespace

std::shared_ptr<OutputDeviceManager> OutputDeviceManager::create(std::shared_ptr<AppSettingsStore> settingsStore,
                                                                 MixerHardware hardware) {
    return std::shared_ptr<OutputDeviceManager>(new OutputDeviceManager(std::move(settingsStore), std::move(hardware)));
}

// No listener is installed here: weak_from_this is still empty during construction, so a handler
// made now would never reach the manager. `start` does it instead.
OutputDeviceManager::OutputDeviceManager(std::shared_ptr<AppSettingsStore> settingsStore, MixerHardware hardware)
    : hardware_(std::move(hardware)), settingsStore_(std::move(settingsStore)) {}

// ---- Names and kinds ----

std::vector<AudioDeviceInfo> OutputDeviceManager::filterOutputDevices(const std::vector<AudioDeviceInfo>& devices,
                                                                      bool showVirtual,
                                                                      const std::set<std::uint32_t>& keeping) {
    std::vector<AudioDeviceInfo> kept;
    std::map<std::string, std::size_t, std::less<>> byName;  // trimmed name -> index in kept
    for (const auto& device : devices) {
        // The UID and microphone checks come first and apply even to devices in `keeping`. That
        // set only exempts a device from the virtual-name check.
        if (device.uid.ends_with(":input")) continue;
        if (device.uid.find(aggregateUIDMark) != std::string::npos) continue;
        if (device.uid == virtual_device_driver::deviceUID) continue;
        const auto lowered = asciiLowercased(device.name);
        if (containsAny(lowered, microphoneWords)) continue;
        if (!showVirtual && containsAny(lowered, virtualDeviceWords) && !keeping.contains(device.id)) continue;

        const auto key = std::string(trimmedWhitespace(device.name));
        // Devices with the same trimmed name share one entry. The first one seen holds it until a
        // twin whose UID ends in ":output" takes over its slot; a second ":output" twin changes
        // nothing. Writing into the same slot keeps the indexes in `byName` valid.
        if (auto stored = byName.find(key); stored == byName.end()) {
            byName.emplace(key, kept.size());
            kept.push_back(device);
        } else if (device.uid.ends_with(":output") && !kept[stored->second].uid.ends_with(":output")) {
            kept[stored->second] = device;
        }
    }
    // Sorting has to wait until the merging is done, because it breaks the stored indexes. Being
    // stable, it leaves names that compare equal in the hardware's order.
    std::stable_sort(kept.begin(), kept.end(), [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
        return platform::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
    return kept;
}

bool OutputDeviceManager::isVirtualDeviceName(std::string_view name) {
    return containsAny(asciiLowercased(name), virtualDeviceWords);
}

bool OutputDeviceManager::isBuiltInSpeakerName(std::string_view name) {
    return name.ends_with(" Speakers") && std::any_of(builtInSpeakerPrefixes.begin(), builtInSpeakerPrefixes.end(),
                                                      [name](auto prefix) { return name.starts_with(prefix); });
}

std::string OutputDeviceManager::displayName(std::string_view name) {
    const auto trimmed = trimmedWhitespace(name);
    for (const auto& [alias, shown] : displayNameAliases) {
        if (trimmed == alias) return std::string(shown);
    }
    // The order of the rules decides the result: alias, then built-in speakers, then the cut at
    // the first parenthesis. "MacBook Pro Speakers" becomes "Built-in".
    if (isBuiltInSpeakerName(trimmed)) return "Built-in";
    if (auto parenthesis = trimmed.find('('); parenthesis != trimmed.npos) {
        // "USB DAC (2)" becomes "USB DAC", while "(Studio)" stays whole because nothing would be
        // left before the parenthesis.
        if (auto before = trimmedWhitespace(trimmed.substr(0, parenthesis)); !before.empty()) return std::string(before);
    }
    return std::string(trimmed);
}

OutputDeviceKind OutputDeviceManager::deviceKind(std::string_view name, std::uint32_t transportType) {
    // A transport type listed here settles the kind without a look at the name. Others, including
    // the 0 of an unreadable type, fall through to the name rules below.
    switch (transportType) {
        case fourCC("airp"): return OutputDeviceKind::airPlay;
        case fourCC("blea"):
        case fourCC("blue"): return OutputDeviceKind::bluetooth;
        case fourCC("bltn"): return OutputDeviceKind::builtIn;
        case fourCC("dprt"):
        case fourCC("hdmi"):
        case fourCC("thun"): return OutputDeviceKind::display;
        case fourCC("grup"):
        case fourCC("virt"): return OutputDeviceKind::virtualDevice;
        case fourCC("usb "): return OutputDeviceKind::usb;
        default: break;
    }
    const auto lowered = asciiLowercased(name);
    const auto mentions = [&lowered](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&lowered](auto word) { return lowered.find(word) != lowered.npos; });
    };
    if (isBuiltInSpeakerName(name)) return OutputDeviceKind::builtIn;
    // The first match wins, so a name such as "USB Display" counts as a display. The virtual words
    // come last and apply only when no more specific word was found.
    if (mentions({"airpod", "bluetooth", "beats"})) return OutputDeviceKind::bluetooth;
    if (mentions({"display", "hdmi", "monitor"})) return OutputDeviceKind::display;
    if (mentions({"usb"})) return OutputDeviceKind::usb;
    if (isVirtualDeviceName(name)) return OutputDeviceKind::virtualDevice;
    return OutputDeviceKind::other;
}

// ---- Start, stop and refresh ----

void OutputDeviceManager::start() {
    refreshDevices();
    // These two calls are needed even though refreshDevices makes them itself, because it returns
    // early when nothing changed. After `stop` and a new `start` the stored lists may still match
    // the hardware, and the volume listeners would otherwise stay removed.
    syncVolumeListeners();
    refreshVolumes();
    const auto refresh = [](OutputDeviceManager& manager) { manager.refreshDevices(); };
    deviceListenerRemoval_ = hardware_.listen(platform::systemObject, platform::globalAddress(platform::selector::devices),
                                              weakHandler(refresh));
    defaultOutputListenerRemoval_ = hardware_.listen(
        platform::systemObject, platform::globalAddress(platform::selector::defaultOutput), weakHandler(refresh));
}

void OutputDeviceManager::stop() {
    for (auto* removal : {&deviceListenerRemoval_, &defaultOutputListenerRemoval_}) {
        // Each action is taken out of its member before it is called, so a second `stop` finds
        // nothing to cancel. The volume listeners below follow the same pattern.
        if (auto cancel = std::exchange(*removal, nullptr)) cancel();
    }
    for (auto& [id, cancels] : std::exchange(volumeListenerRemovals_, {})) {
        for (auto& cancel : cancels) cancel();
    }
}

void OutputDeviceManager::refreshDevices() {
    auto raw = hardware_.outputs();
    auto usable = filterOutputDevices(raw, true, {});
    // The default is resolved between the two filter runs: it needs the usable list, and the
    // visible list needs it, since a virtual default device has to stay visible.
    const auto newDefault = resolveDefaultDeviceID(usable);
    auto visible = filterOutputDevices(raw, settingsStore_->showAdvancedOutputs(), keepingSet(newDefault));

    // All four results must match for the early return. Otherwise a change that affects only the
    // raw list, such as the driver's own device appearing, would go unnoticed.
    if (visible == visibleDevices() && usable == allOutputDevices_ && raw == rawOutputDevices() &&
        newDefault == defaultDeviceID()) {
        updateSystemVolume();
        return;
    }
    rawOutputDevices.set(std::move(raw));
    allOutputDevices_ = std::move(usable);
    visibleDevices.set(std::move(visible));
    defaultDeviceID.set(newDefault);
    // Both calls read the lists and the default stored just above, so they must follow the
    // assignments. The callback comes last and finds the volumes up to date too.
    syncVolumeListeners();
    refreshVolumes();
    if (onDeviceTopologyChanged) onDeviceTopologyChanged();
}

void OutputDeviceManager::recomputeVisibleDevices() {
    // Works from the stored raw list without asking the hardware. The usable list and the default
    // are untouched, so the topology callback is not run.
    auto visible = filterOutputDevices(rawOutputDevices(), settingsStore_->showAdvancedOutputs(),
                                       keepingSet(defaultDeviceID()));
    if (visible != visibleDevices()) visibleDevices.set(std::move(visible));
}

std::set<std::uint32_t> OutputDeviceManager::keepingSet(std::uint32_t defaultID) const {
    std::set<std::uint32_t> keeping;
    // The chosen outputs and the default stay visible even when their names look virtual and
    // advanced outputs are hidden.
    if (masterOutputDeviceIDs) keeping.insert(masterOutputDeviceIDs->begin(), masterOutputDeviceIDs->end());
    keeping.insert(defaultID);
    return keeping;
}

std::uint32_t OutputDeviceManager::resolveDefaultDeviceID(const std::vector<AudioDeviceInfo>& devices) const {
    const auto reported = hardware_.defaultDevice(platform::selector::defaultOutput);
    // With no reported default the first usable device stands in, and 0 means there is no device
    // at all.
    if (!reported) return devices.empty() ? 0 : devices.front().id;
    if (std::any_of(devices.begin(), devices.end(), [&](const auto& device) { return device.id == *reported; })) {
        return *reported;
    }
    // A reported device that was filtered out is looked up by its UID. If that fails the reported
    // ID is returned anyway, so the default may name a device absent from `devices`; code that
    // looks it up must allow for that.
    return deviceIDForUID(hardware_.deviceUID(*reported).value_or(""), devices).value_or(*reported);
}

// ---- Volumes ----

void OutputDeviceManager::syncVolumeListeners() {
    std::set<std::uint32_t> ids;
    for (const auto& device : allOutputDevices_) ids.insert(device.id);
    // Listeners of devices that left are cancelled first. `erase` returns the next entry, which is
    // why the loop advances by hand.
    for (auto entry = volumeListenerRemovals_.begin(); entry != volumeListenerRemovals_.end();) {
        if (ids.contains(entry->first)) {
            ++entry;
            continue;
        }
        for (auto& cancel : entry->second) cancel();
        entry = volumeListenerRemovals_.erase(entry);
    }
    for (auto id : ids) {
        // A device already in the map keeps its listeners, so repeated calls do not register
        // twice. A device without volume elements still gets an entry with an empty list and is
        // not asked again while it stays listed.
        if (volumeListenerRemovals_.contains(id)) continue;
        std::vector<MixerHardware::CancelAction> cancels;
        for (auto element : hardware_.volumeElements(id)) {
            cancels.push_back(hardware_.listen(id, {platform::selector::volume, platform::scope::output, element},
                                               weakHandler([id](OutputDeviceManager& manager) { manager.volumeChanged(id); })));
        }
        volumeListenerRemovals_.emplace(id, std::move(cancels));
    }
}

void OutputDeviceManager::refreshVolumes() {
    std::map<std::uint32_t, double> volumes;
    for (const auto& device : allOutputDevices_) {
        // The map is rebuilt from nothing, which drops departed devices. A device without a
        // readable volume gets no entry, and updateSystemVolume takes a missing entry as
        // unavailable.
        if (auto volume = hardware_.volume(device.id)) volumes[device.id] = *volume;
    }
    deviceVolumes.set(std::move(volumes));
    updateSystemVolume();
}

void OutputDeviceManager::volumeChanged(std::uint32_t deviceID) {
    auto volumes = deviceVolumes();
    if (auto volume = hardware_.volume(deviceID)) {
        volumes[deviceID] = *volume;
    } else {
        // Removing the entry, instead of keeping the old reading, lets the update below mark the
        // system volume unavailable when this is the default device.
        volumes.erase(deviceID);
    }
    deviceVolumes.set(std::move(volumes));
    if (deviceID == defaultDeviceID()) updateSystemVolume();
}

void OutputDeviceManager::updateSystemVolume() {
    const auto& volumes = deviceVolumes();
    const auto entry = volumes.find(defaultDeviceID());
    if (defaultDeviceID() != 0 && entry != volumes.end()) {
        systemVolumeAvailable.set(true);
        systemVolume.set(entry->second);
    } else {
        // systemVolume keeps its last value here, so it is meaningful only while
        // systemVolumeAvailable is true.
        systemVolumeAvailable.set(false);
    }
}

bool OutputDeviceManager::setDeviceVolume(std::uint32_t deviceID, double volume) {
    const auto clamped = clampedVolume(volume);
    if (!hardware_.setVolume(deviceID, float(clamped))) return false;
    // The clamped value is recorded at once, without waiting for a listener call: a request of 1.5
    // is stored as 1 if clampedVolume limits to the 0 to 1 range the hardware uses. A refused
    // write has already returned with the state unchanged.
    auto volumes = deviceVolumes();
    volumes[deviceID] = clamped;
    deviceVolumes.set(std::move(volumes));
    if (deviceID == defaultDeviceID()) systemVolume.set(clamped);
    return true;
}

// ---- Defaults and routes ----

bool OutputDeviceManager::setDefaultOutputDevice(std::uint32_t deviceID) {
    // Asking for the current default returns false as well, so false does not always mean that the
    // system refused.
    if (deviceID == 0 || deviceID == defaultDeviceID()) return false;
    const auto status = hardware_.setDefault(platform::selector::defaultOutput, deviceID);
    if (status != 0) {
        DiagnosticsLogger::log({DiagnosticsSeverity::warning, "audio", "default_output_set_failed",
                                "Failed to set default output device.",
                                {{"device_id", decimal(deviceID)}, {"status", decimal(status)}}});
        return false;
    }
    DiagnosticsLogger::log({DiagnosticsSeverity::info, "audio", "default_output_changed",
                            "Changed system default output device.", {{"device_id", decimal(deviceID)}}});
    // True says only that the system accepted the request. defaultDeviceID is left alone here and
    // follows when the default-output listener runs refreshDevices.
    return true;
}

bool OutputDeviceManager::isDriverDevice(std::uint32_t deviceID) const {
    // The raw list has to be searched, because filterOutputDevices removes the driver's device
    // from the other two.
    const auto& raw = rawOutputDevices();
    return std::any_of(raw.begin(), raw.end(), [deviceID](const AudioDeviceInfo& device) {
        return device.id == deviceID && device.uid == virtual_device_driver::deviceUID;
    });
}

std::vector<std::uint32_t> OutputDeviceManager::sharedOutputDeviceIDs() const {
    std::vector<std::uint32_t> candidates;
    // A chosen set takes precedence even when it is empty. Only without one does the default
    // device serve, and not when it is the driver's own device; then there are no candidates.
    if (masterOutputDeviceIDs) {
        candidates = *masterOutputDeviceIDs;
    } else if (!isDriverDevice(defaultDeviceID())) {
        candidates = {defaultDeviceID()};
    }
    return enabledOutputDeviceIDs(candidates, allOutputDevices_, disabledOutputUIDs_);
}

std::vector<std::uint32_t> OutputDeviceManager::resolveOutputDeviceIDs(const std::vector<std::uint32_t>& requested) const {
    const auto isEnabled = [this](const AudioDeviceInfo& device) { return isOutputUIDEnabled(device.uid, disabledOutputUIDs_); };
    std::vector<AudioDeviceInfo> enabledDevices;
    std::copy_if(allOutputDevices_.begin(), allOutputDevices_.end(), std::back_inserter(enabledDevices), isEnabled);

    std::vector<std::uint32_t> resolved;
    for (auto id : requested) {
        std::optional<std::uint32_t> kept;
        const auto known = std::find_if(allOutputDevices_.begin(), allOutputDevices_.end(),
                                        [id](const AudioDeviceInfo& device) { return device.id == id; });
        if (known != allOutputDevices_.end()) {
            // A known but disabled device is dropped without a UID lookup. The lookup for unknown
            // IDs searches enabled devices only, so neither path can bring back a disabled output.
            if (isEnabled(*known)) kept = id;
        } else if (id != 0) {
            // The device's object ID changed, or the filter merged it into its ":output" twin.
            if (auto uid = hardware_.deviceUID(id)) kept = deviceIDForUID(*uid, enabledDevices);
        }
        // Two requested IDs can lead to the same device. If 9 is gone and its UID now belongs to
        // 7, a request of 5, 9, 7 gives 5, 7, with the requested order kept.
        if (kept && std::find(resolved.begin(), resolved.end(), *kept) == resolved.end()) resolved.push_back(*kept);
    }
    // Every kept ID names an enabled device, each once, and so do the shared outputs.
    if (!resolved.empty()) return resolved;
    return sharedOutputDeviceIDs();
}

void OutputDeviceManager::setDisabledOutputUIDs(std::vector<std::string> uids) {
    // The comparison includes order, so the same UIDs in another order count as a change. The new
    // list is stored before the callback, which may then resolve routes with it.
    if (uids == disabledOutputUIDs_) return;
    disabledOutputUIDs_ = std::move(uids);
    if (onDeviceTopologyChanged) onDeviceTopologyChanged();
}

MixerHardware::ListenerHandler OutputDeviceManager::weakHandler(std::function<void(OutputDeviceManager&)> action) {
    // The manager holds the cancel actions, and these hold the handlers, so a strong reference
    // here would form a cycle and keep the manager alive. Locking keeps it alive just while the
    // action runs; once it is gone, a late call does nothing.
    return [weak = weak_from_this(), action = std::move(action)](std::span<const platform::AudioPropertyAddress>) {
        if (auto manager = weak.lock()) action(*manager);
    };
}

}  // namespace harlune
