#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "preferences/PersistedAppState.h"

namespace harlune {

// Everything the mixer remembers about applications and devices: one JSON document whose keys are
// the field names. Schema 2 is written; 1 and older kept custom routes that no longer apply.
struct MixerPreferencesEnvelope {
    static constexpr std::int64_t currentSchemaVersion = 2;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::map<std::string, PersistedAppState> states;       // by persistence key
    std::map<std::string, double> deviceSyncDelays;        // milliseconds, by device UID
    std::vector<std::string> masterOutputDeviceUIDs;       // chosen while the system output is taken over
    std::map<std::string, double> deviceSoftwareVolumes;   // 0...1, devices without a usable hardware volume
    std::vector<std::string> disabledOutputDeviceUIDs;

    // Compact UTF-8 JSON with all six keys (collections written even when empty) and each state
    // with exactly its four keys. None when a number is not finite (JSON cannot hold it, and
    // writing it as null would store a document that no longer loads) or a text is not UTF-8.
    std::optional<platform::DefaultsData> encode() const;

    bool operator==(const MixerPreferencesEnvelope&) const = default;
};

}  // namespace harlune
