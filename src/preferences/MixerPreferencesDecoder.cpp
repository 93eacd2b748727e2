/*
 * Turns stored bytes into an envelope and an outcome by trying the known forms in turn. decode()
 * parses the text, compares the schema version on its own, then reads the full envelope and last
 * the bare map of states. The readers it uses return nullopt at the first mismatch, and that
 * travels up through objectOf() and envelope(), so a result is either complete or absent. No state
 * is kept between calls.
 */
#include "preferences/MixerPreferencesDecoder.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/StrictJson.h"

namespace harlune::MixerPreferencesDecoder {

namespace {

using nlohmann::json;
using Kind = MixerPreferencesRestoreOutcome::Kind;

// nlohmann's get<>() converts between Booleans and numbers and truncates fractions, so every
// reader checks the type first. Optional keys treat null as absent.

const json* field(const json& object, const char* key) {
    // The pointer refers into `object` itself, so it holds only as long as that document is alive
    // and unchanged.
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::vector<std::string>> strings(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> result;
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        result.push_back(element.get<std::string>());
    }
    return result;
}

// An object whose every value `read` accepts.
template <class Read>
auto objectOf(const json& value, Read read) -> std::optional<std::map<std::string, typename decltype(read(value))::value_type>> {
    // The element type of the map follows from `read`: `state` gives a map of states, `number` a
    // map of doubles. An empty object succeeds with an empty map, which differs from nullopt.
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, typename decltype(read(value))::value_type> result;
    for (const auto& [key, element] : value.items()) {
        auto decoded = read(element);
        if (!decoded) return std::nullopt;
        result.emplace(key, std::move(*decoded));
    }
    return result;
}

std::optional<double> number(const json& value) {
    // Integers pass as well as fractions, so a stored 1 reads as 1.0, while true and "1" are
    // refused.
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<PersistedAppState> state(const json& value) {
    if (!value.is_object()) return std::nullopt;
    PersistedAppState result;
    const json* slider = field(value, "sliderValue");
    const json* muted = field(value, "isMuted");
    if (!slider || !slider->is_number() || !muted || !muted->is_boolean()) return std::nullopt;
    result.sliderValue = slider->get<double>();  // not clamped here: the store clamps when it applies it
    result.isMuted = muted->get<bool>();
    // The list wins when both keys are there, and the older key is then not even type-checked. An
    // empty list counts as present; a null list falls through to the older key.
    if (const json* uids = field(value, "outputDeviceUIDs")) {
        auto decoded = strings(*uids);
        if (!decoded) return std::nullopt;
        result.outputDeviceUIDs = std::move(*decoded);
    } else if (const json* legacyUID = field(value, "outputDeviceUID")) {
        // The single output of older versions; an empty one still counts as that one output.
        if (!legacyUID->is_string()) return std::nullopt;
        result.outputDeviceUIDs = {legacyUID->get<std::string>()};
    }
    if (const json* pinned = field(value, "isPinned")) {
        if (!pinned->is_boolean()) return std::nullopt;
        result.isPinned = pinned->get<bool>();
    }
    return result;
}

// Reads an optional collection into `out` (absent leaves it empty); false when it has the wrong type.
template <class T, class Read>
bool readOptional(const json& object, const char* key, T& out, Read read) {
    const json* value = field(object, key);
    if (!value) return true;
    auto decoded = read(*value);
    if (!decoded) return false;
    // `out` is assigned only after a successful read, so a failure leaves it as it was.
    out = std::move(*decoded);
    return true;
}

std::optional<MixerPreferencesEnvelope> envelope(const json& document) {
    const json* version = field(document, "schemaVersion");
    const json* states = field(document, "states");
    // Both keys are required. Without either one this is not an envelope, and decode() goes on to
    // try the bare map.
    if (!version || !states) return std::nullopt;
    MixerPreferencesEnvelope result;
    const auto decodedVersion = platform::strictInteger(*version);
    auto decodedStates = objectOf(*states, state);
    if (!decodedVersion || !decodedStates) return std::nullopt;
    result.schemaVersion = *decodedVersion;
    result.states = std::move(*decodedStates);
    const auto numbers = [](const json& value) { return objectOf(value, number); };
    const bool ok = readOptional(document, "deviceSyncDelays", result.deviceSyncDelays, numbers) &&
                    readOptional(document, "masterOutputDeviceUIDs", result.masterOutputDeviceUIDs, strings) &&
                    readOptional(document, "deviceSoftwareVolumes", result.deviceSoftwareVolumes, numbers) &&
                    readOptional(document, "disabledOutputDeviceUIDs", result.disabledOutputDeviceUIDs, strings);
    if (!ok) return std::nullopt;
    return result;
}

}  // namespace

std::pair<MixerPreferencesEnvelope, MixerPreferencesRestoreOutcome> decode(const platform::DefaultsData& bytes) {
    const auto document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) return {{}, {Kind::keptDefaultsDecodeError}};  // a parse error is "discarded"

    // The schema is read on its own first, so a newer document is recognised however the rest looks.
    const json* version = field(document, "schemaVersion");
    const auto schemaVersion = version ? platform::strictInteger(*version) : std::nullopt;
    // A document holding only "schemaVersion": 3 ends here as futureSchema(3), although envelope()
    // would refuse it for its missing states.
    if (schemaVersion && *schemaVersion > MixerPreferencesEnvelope::currentSchemaVersion)
        return {{}, MixerPreferencesRestoreOutcome::futureSchema(*schemaVersion)};

    if (auto full = envelope(document)) {
        // Newer versions have already returned, so what gets past this line is schema 2 and keeps
        // its routes; 1, 0 and negative versions are migrated.
        if (full->schemaVersion <= 1) return {migrate(std::move(*full)), {Kind::appliedFromDisk}};
        return {std::move(*full), {Kind::appliedFromDisk}};
    }
    // Every top-level value must be a state here, so an envelope refused above for one bad field
    // fails again, its numeric "schemaVersion" not being an object. An empty object passes and
    // counts as a migration with no states.
    if (auto legacyStates = objectOf(document, state)) {
        MixerPreferencesEnvelope legacy;
        legacy.states = std::move(*legacyStates);
        return {migrate(std::move(legacy)), {Kind::migratedFromLegacy}};
    }
    return {{}, {Kind::keptDefaultsDecodeError}};
}

MixerPreferencesEnvelope migrate(MixerPreferencesEnvelope envelope) {
    envelope.schemaVersion = MixerPreferencesEnvelope::currentSchemaVersion;
    // A single output that state() read from the older key is dropped here too when the document
    // is schema 1 or older; in a schema 2 document it survives, since that one is not migrated.
    for (auto& [key, state] : envelope.states) state.outputDeviceUIDs.clear();
    return envelope;
}

}  // namespace harlune::MixerPreferencesDecoder
