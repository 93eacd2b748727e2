/*
 * Serialises the envelope into the bytes to be stored. encode() refuses non-finite numbers first,
 * then builds the whole document and dumps it, so nullopt comes from allFinite() or from a text
 * that dump() rejects, and no partial document is returned.
 */
#include "preferences/MixerPreferencesEnvelope.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

using Json = nlohmann::ordered_json;

// Covers the sync delays, the software volumes and every slider. A new floating-point field has to
// be added here, because dump() writes NaN and infinity as null without raising an error.
bool allFinite(const MixerPreferencesEnvelope& envelope) {
    const auto finiteValues = [](const std::map<std::string, double>& values) {
        return std::all_of(values.begin(), values.end(), [](const auto& entry) { return std::isfinite(entry.second); });
    };
    return finiteValues(envelope.deviceSyncDelays) && finiteValues(envelope.deviceSoftwareVolumes) &&
           std::all_of(envelope.states.begin(), envelope.states.end(),
                       [](const auto& entry) { return std::isfinite(entry.second.sliderValue); });
}

Json stateJson(const PersistedAppState& state) {
    // Each inner pair starts with a string, so nlohmann builds an object from this list and not an
    // array.
    return {{"sliderValue", state.sliderValue},
            {"isMuted", state.isMuted},
            {"outputDeviceUIDs", state.outputDeviceUIDs},
            {"isPinned", state.isPinned}};
}

// An object even when empty (an empty initialiser list would make null).
template <class Value, class Convert>
Json objectOf(const std::map<std::string, Value>& values, Convert convert) {
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = convert(value);
    return object;
}

}  // namespace

std::optional<platform::DefaultsData> MixerPreferencesEnvelope::encode() const {
    if (!allFinite(*this)) return std::nullopt;
    const auto number = [](double value) { return value; };
    // An ordered document keeps insertion order, so the assignments below fix the order of the
    // keys in the stored text.
    Json document = Json::object();
    document["schemaVersion"] = schemaVersion;
    document["states"] = objectOf(states, stateJson);
    document["deviceSyncDelays"] = objectOf(deviceSyncDelays, number);
    document["masterOutputDeviceUIDs"] = masterOutputDeviceUIDs;
    document["deviceSoftwareVolumes"] = objectOf(deviceSoftwareVolumes, number);
    document["disabledOutputDeviceUIDs"] = disabledOutputDeviceUIDs;
    try {
        const std::string text = document.dump();
        return platform::DefaultsData(text.begin(), text.end());
    } catch (const Json::type_error&) {  // a text that is not valid UTF-8
        return std::nullopt;
    }
}

}  // namespace harlune
