/*
 * Converts the settings snapshot to JSON bytes and back. decode() needs an object with an integer
 * schema version, treats the other keys as optional and gives up at the first one of the wrong
 * type. decodeSchemaVersion() looks at the version alone, so it can still answer for a document
 * that decode() refuses. Both go through parseObject() and integer(), which report bad input as
 * nullopt and not by throwing.
 */
#include "services/AppSettingsSnapshot.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/StrictJson.h"

namespace harlune {

namespace {

using nlohmann::json;

std::optional<json> parseObject(const platform::DefaultsData& bytes) {
    auto document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;  // a parse error is "discarded", not an object
    return document;
}

std::optional<std::int64_t> integer(const json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key and a value that is not an integer both give nullopt, so callers cannot tell
    // them apart.
    return found == object.end() ? std::nullopt : platform::strictInteger(*found);
}

// Absent and null leave `out` as it is; a value of another type fails the decode.
template <typename T>
bool readOptional(const json& object, const char* key, T& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    // The type of `out` picks the JSON type required: a Boolean for a bool, a string for anything
    // else, here the two device UIDs.
    if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) return false;
        out = found->get<bool>();
    } else {
        if (!found->is_string()) return false;
        out = found->get<std::string>();
    }
    return true;
}

}  // namespace

std::optional<platform::DefaultsData> AppSettingsSnapshot::encode() const {
    json document = {{"schemaVersion", schemaVersion},
                     {"showAdvancedOutputs", showAdvancedOutputs},
                     {"remoteLoggingEnabled", remoteLoggingEnabled},
                     {"hasCompletedFirstRun", hasCompletedFirstRun}};
    // An unset UID is left out and not written as null; decoding then leaves the field unset
    // again.
    if (previousDefaultOutputUID) document["previousDefaultOutputUID"] = *previousDefaultOutputUID;
    if (previousDefaultSystemOutputUID) document["previousDefaultSystemOutputUID"] = *previousDefaultSystemOutputUID;
    try {
        const std::string text = document.dump();
        return platform::DefaultsData(text.begin(), text.end());
    } catch (const json::type_error&) {  // a text that is not valid UTF-8
        return std::nullopt;
    }
}

std::optional<std::int64_t> AppSettingsSnapshot::decodeSchemaVersion(const platform::DefaultsData& bytes) {
    const auto document = parseObject(bytes);
    return document ? integer(*document, "schemaVersion") : std::nullopt;
}

std::optional<AppSettingsSnapshot> AppSettingsSnapshot::decode(const platform::DefaultsData& bytes) {
    const auto document = parseObject(bytes);
    if (!document) return std::nullopt;
    const auto version = integer(*document, "schemaVersion");
    if (!version) return std::nullopt;
    AppSettingsSnapshot snapshot;
    // Stored as read, without comparing it to a supported range; that judgement is left to the
    // caller.
    snapshot.schemaVersion = *version;
    const bool ok = readOptional(*document, "showAdvancedOutputs", snapshot.showAdvancedOutputs) &&
                    readOptional(*document, "remoteLoggingEnabled", snapshot.remoteLoggingEnabled) &&
                    readOptional(*document, "hasCompletedFirstRun", snapshot.hasCompletedFirstRun) &&
                    readOptional(*document, "previousDefaultOutputUID", snapshot.previousDefaultOutputUID) &&
                    readOptional(*document, "previousDefaultSystemOutputUID", snapshot.previousDefaultSystemOutputUID);
    // Fields read before the failing one are already set, so the whole snapshot is dropped.
    if (!ok) return std::nullopt;
    return snapshot;
}

}  // namespace harlune
