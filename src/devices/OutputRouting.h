#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/AudioDeviceInfo.h"

// How device UIDs compare and which devices of a route are usable. The audio system may give one
// piece of hardware two UIDs that differ only by ":input" or ":output", and a device may come back
// with the other one after reconnecting, so saved routes, disabled and master outputs are compared
// with that part removed.
namespace harlune {

// The UID with every ":input" and then every ":output" removed (case-sensitive).
std::string normalizedDeviceUID(std::string_view uid);
bool uidsMatch(std::string_view a, std::string_view b);

// The first device with exactly this UID, else the first whose UID matches it normalised.
std::optional<std::uint32_t> deviceIDForUID(std::string_view uid, const std::vector<AudioDeviceInfo>& devices);
// The device each UID names (as deviceIDForUID), in the UIDs' order; UIDs naming none are left out,
// duplicates kept.
std::vector<std::uint32_t> deviceIDsForUIDs(const std::vector<std::string>& uids,
                                            const std::vector<AudioDeviceInfo>& devices);

bool isOutputUIDEnabled(std::string_view uid, const std::vector<std::string>& disabledUIDs);

// The IDs that name a device of the list whose UID is enabled, each once, in the given order.
std::vector<std::uint32_t> enabledOutputDeviceIDs(const std::vector<std::uint32_t>& ids,
                                                  const std::vector<AudioDeviceInfo>& devices,
                                                  const std::vector<std::string>& disabledUIDs);

// Selected UIDs that are disabled; one listed twice counts twice.
int disabledOutputCount(const std::vector<std::string>& selectedUIDs, const std::vector<std::string>& disabledUIDs);
// Selected UIDs that match no device.
int disconnectedOutputCount(const std::vector<std::string>& selectedUIDs, const std::vector<AudioDeviceInfo>& devices);

// The sentence under an application's route in the panel.
std::string outputRouteSummary(const std::vector<std::string>& selectedUIDs, const std::vector<AudioDeviceInfo>& devices,
                               const std::vector<AudioDeviceInfo>& sharedDevices,
                               const std::vector<std::string>& disabledUIDs);
// The short text on an application's route button: "Custom · 1 output", "Shared · 0 outputs".
std::string outputRouteLabel(const std::vector<std::string>& selectedUIDs,
                             const std::vector<AudioDeviceInfo>& sharedDevices);

// A route as it is saved: empty UIDs and later duplicates (normalised) left out, the UIDs kept as
// given.
std::vector<std::string> cleanedRouteUIDs(const std::vector<std::string>& uids);

// Writes each route into the saved state of its application, only where one exists; adds no
// entry. `State` is the saved per-application state, whose `outputDeviceUIDs` holds the route.
template <class State>
std::map<std::string, State> applyRoutes(const std::map<std::string, std::vector<std::string>>& routes,
                                         std::map<std::string, State> states) {
    for (const auto& [key, uids] : routes) {
        if (auto state = states.find(key); state != states.end()) state->second.outputDeviceUIDs = cleanedRouteUIDs(uids);
    }
    return states;
}

}  // namespace harlune
