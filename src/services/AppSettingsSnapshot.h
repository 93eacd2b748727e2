#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace harlune {

// The stored form of the application-wide settings: one compact JSON object whose keys are the
// field names. Version 1 is the older layout (its consent is not honoured), 2 is current.
struct AppSettingsSnapshot {
    static constexpr std::int64_t currentSchemaVersion = 2;

    std::int64_t schemaVersion = currentSchemaVersion;
    bool showAdvancedOutputs = false;
    bool remoteLoggingEnabled = false;
    bool hasCompletedFirstRun = false;
    std::optional<std::string> previousDefaultOutputUID;
    std::optional<std::string> previousDefaultSystemOutputUID;

    // The UTF-8 JSON bytes; none when a text is not valid UTF-8.
    std::optional<platform::DefaultsData> encode() const;
    // Strict: "schemaVersion" must be an integer, the switches booleans and the UIDs strings
    // (null counts as absent; a whole number written as 2.0 is an integer); anything else, or a document that is not a JSON object, fails.
    static std::optional<AppSettingsSnapshot> decode(const platform::DefaultsData& bytes);
    // Only the required integer "schemaVersion", read before the full snapshot.
    static std::optional<std::int64_t> decodeSchemaVersion(const platform::DefaultsData& bytes);

    bool operator==(const AppSettingsSnapshot&) const = default;
};

}  // namespace harlune
