/*
 * Works out which devices a saved route means and how the panel words it. The comparisons rest on
 * normalizedDeviceUID, so a UID with ":input" and one with ":output" count as the same hardware;
 * only deviceIDForUID tries an exact match first. Callers turn UIDs into IDs with deviceIDsForUIDs
 * and then narrow those with enabledOutputDeviceIDs, while the counting functions feed the summary
 * sentence. The functions keep no state, so each result depends on the lists passed in.
 */
#include "devices/OutputRouting.h"

#include <algorithm>
#include <set>

#include "audio/hal/Decimal.h"

namespace harlune {

namespace {

void removeAll(std::string& text, std::string_view part) {
    // The search resumes at the erased position because the following text has moved there. `part`
    // must not be empty: find would match it at once and the loop would never end.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

bool isDisabled(std::string_view uid, const std::vector<std::string>& disabledUIDs) {
    return std::any_of(disabledUIDs.begin(), disabledUIDs.end(),
                       [&](const std::string& disabled) { return uidsMatch(uid, disabled); });
}

// "1 selected output is disabled.", "2 selected outputs are disabled."
std::string selectedOutputsSentence(int count, std::string_view state) {
    return decimal(count) + " selected output" + (count == 1 ? " is " : "s are ") + std::string(state) + ".";
}

}  // namespace

std::string normalizedDeviceUID(std::string_view uid) {
    std::string normalized(uid);
    removeAll(normalized, ":input");
    removeAll(normalized, ":output");
    return normalized;
}

bool uidsMatch(std::string_view a, std::string_view b) { return normalizedDeviceUID(a) == normalizedDeviceUID(b); }

std::optional<std::uint32_t> deviceIDForUID(std::string_view uid, const std::vector<AudioDeviceInfo>& devices) {
    // The exact pass has to finish before the normalised one starts. With "x:input" listed ahead
    // of "x:output", asking for "x:output" must give the second device, which a single merged loop
    // would miss.
    for (const auto& device : devices) {
        if (device.uid == uid) return device.id;
    }
    const auto normalized = normalizedDeviceUID(uid);
    for (const auto& device : devices) {
        if (normalizedDeviceUID(device.uid) == normalized) return device.id;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> deviceIDsForUIDs(const std::vector<std::string>& uids,
                                            const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::uint32_t> ids;
    for (const auto& uid : uids) {
        // Two UIDs that differ only by ":input" or ":output" may give the same ID twice here;
        // enabledOutputDeviceIDs drops such repeats.
        if (const auto id = deviceIDForUID(uid, devices)) ids.push_back(*id);
    }
    return ids;
}

bool isOutputUIDEnabled(std::string_view uid, const std::vector<std::string>& disabledUIDs) {
    return !isDisabled(uid, disabledUIDs);
}

std::vector<std::uint32_t> enabledOutputDeviceIDs(const std::vector<std::uint32_t>& ids,
                                                  const std::vector<AudioDeviceInfo>& devices,
                                                  const std::vector<std::string>& disabledUIDs) {
    std::vector<std::uint32_t> enabled;
    for (auto id : ids) {
        const auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
        // The end check comes first, since `device` may be dereferenced only when the ID was found
        // in the list.
        if (device == devices.end() || isDisabled(device->uid, disabledUIDs)) continue;
        if (std::find(enabled.begin(), enabled.end(), id) == enabled.end()) enabled.push_back(id);
    }
    return enabled;
}

int disabledOutputCount(const std::vector<std::string>& selectedUIDs, const std::vector<std::string>& disabledUIDs) {
    return int(std::count_if(selectedUIDs.begin(), selectedUIDs.end(),
                             [&](const std::string& uid) { return isDisabled(uid, disabledUIDs); }));
}

int disconnectedOutputCount(const std::vector<std::string>& selectedUIDs, const std::vector<AudioDeviceInfo>& devices) {
    // This tests whether an ID was found, not its value, so a device with ID 0 still counts as
    // connected.
    return int(std::count_if(selectedUIDs.begin(), selectedUIDs.end(),
                             [&](const std::string& uid) { return !deviceIDForUID(uid, devices); }));
}

std::string outputRouteSummary(const std::vector<std::string>& selectedUIDs, const std::vector<AudioDeviceInfo>& devices,
                               const std::vector<AudioDeviceInfo>& sharedDevices,
                               const std::vector<std::string>& disabledUIDs) {
    if (selectedUIDs.empty()) return sharedDevices.empty() ? "No shared outputs selected." : "Uses shared outputs.";
    // Disabled outputs are reported ahead of disconnected ones, and only one sentence is returned:
    // with one disabled and two disconnected, the text is "1 selected output is disabled."
    if (auto disabled = disabledOutputCount(selectedUIDs, disabledUIDs); disabled > 0) {
        return selectedOutputsSentence(disabled, "disabled");
    }
    if (auto disconnected = disconnectedOutputCount(selectedUIDs, devices); disconnected > 0) {
        return selectedOutputsSentence(disconnected, "disconnected");
    }
    return "Uses custom outputs.";
}

std::string outputRouteLabel(const std::vector<std::string>& selectedUIDs,
                             const std::vector<AudioDeviceInfo>& sharedDevices) {
    const bool custom = !selectedUIDs.empty();
    // A custom route counts its saved UIDs, including disconnected or disabled ones, so the label
    // stays the same when a device is unplugged.
    const int count = int(custom ? selectedUIDs.size() : sharedDevices.size());
    return std::string(custom ? "Custom" : "Shared") + " \u00B7 " + decimal(count) + " output" + (count == 1 ? "" : "s");
}

std::vector<std::string> cleanedRouteUIDs(const std::vector<std::string>& uids) {
    std::vector<std::string> cleaned;
    std::set<std::string> taken;
    for (const auto& uid : uids) {
        // The normalised form decides what is a duplicate, but the first spelling is what gets
        // saved: "a:output", "a:input", "b" becomes "a:output", "b".
        if (uid.empty() || !taken.insert(normalizedDeviceUID(uid)).second) continue;
        cleaned.push_back(uid);
    }
    return cleaned;
}

}  // namespace harlune
