/*
 * Checks how MixerPreferencesEnvelope::encode turns an envelope into JSON bytes: what it writes
 * reads back equal through the decoder, the set of keys is fixed, and an envelope that JSON cannot
 * hold gives no result at all. The tests share sample(), a filled envelope, and spoil a copy of it
 * where one bad value is needed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "preferences/MixerPreferencesDecoder.h"
#include "PreferencesTestSupport.h"

using namespace harlune;
using nlohmann::json;

namespace {

// Uses values that are easy to damage on the way. 0.1 and 1.0 / 3.0 have no exact binary form, so
// the text must carry enough digits to give back the same double, and one key has letters outside
// ASCII.
MixerPreferencesEnvelope sample() {
    MixerPreferencesEnvelope envelope;
    envelope.states = {{"com.example.Player", {0.1, true, {"Desk:output", "Phones"}, true}},
                       {"pid:311", {1.0, false, {}, false}},
                       {"com.example.Ünïcode", {0.0, false, {""}, true}}};
    envelope.deviceSyncDelays = {{"Desk", 12.25}, {"Phones", 0.0}};
    envelope.masterOutputDeviceUIDs = {"Phones", "Desk"};
    envelope.deviceSoftwareVolumes = {{"Phones", 1.0 / 3.0}};
    envelope.disabledOutputDeviceUIDs = {"Hall"};
    return envelope;
}

// Sorts the keys so that callers compare which keys exist and not the order they come in.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

TEST(MixerPreferencesEnvelope, RoundTripsThroughItsJson) {
    // The default envelope makes the trip too, so empty collections must not be taken for a failed
    // read.
    for (const auto& envelope : {sample(), MixerPreferencesEnvelope{}}) {
        const auto encoded = envelope.encode();
        ASSERT_TRUE(encoded);
        const auto [decoded, outcome] = MixerPreferencesDecoder::decode(*encoded);
        EXPECT_EQ(outcome, MixerPreferencesRestoreOutcome{MixerPreferencesRestoreOutcome::Kind::appliedFromDisk});
        EXPECT_EQ(decoded, envelope);
    }
}

// All six keys (collections even when empty), each state with exactly its four; the single
// legacy output key is never written.
TEST(MixerPreferencesEnvelope, WritesExactlyItsKeys) {
    // The first list holds the document's own keys and one more follows for each state: sample()
    // with three states gives four lists, an empty envelope gives one.
    const auto writtenKeys = [](const MixerPreferencesEnvelope& envelope) {
        const auto document = json::parse(text(*envelope.encode()));
        std::vector<std::vector<std::string>> keys{keysOf(document)};
        for (const auto& [key, state] : document.at("states").items()) keys.push_back(keysOf(state));
        return keys;
    };
    const std::vector<std::string> envelopeKeys{"deviceSoftwareVolumes",  "deviceSyncDelays", "disabledOutputDeviceUIDs",
                                                "masterOutputDeviceUIDs", "schemaVersion",    "states"};
    const std::vector<std::string> stateKeys{"isMuted", "isPinned", "outputDeviceUIDs", "sliderValue"};
    EXPECT_EQ(writtenKeys(sample()), (std::vector<std::vector<std::string>>{envelopeKeys, stateKeys, stateKeys, stateKeys}));
    EXPECT_EQ(writtenKeys({}), (std::vector<std::vector<std::string>>{envelopeKeys}));

    // Compares the raw text because a parsed nlohmann::json object sorts its keys, which would
    // hide the order in which encode writes them.
    EXPECT_EQ(text(*MixerPreferencesEnvelope{}.encode()),
              R"({"schemaVersion":2,"states":{},"deviceSyncDelays":{},"masterOutputDeviceUIDs":[],)"
              R"("deviceSoftwareVolumes":{},"disabledOutputDeviceUIDs":[]})");
}

// JSON has no form for these: writing them as null would store a document that no longer loads.
TEST(MixerPreferencesEnvelope, RefusesNumbersThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        // One copy for each place that holds a double, so each check depends on its own field
        // alone.
        auto slider = sample(), delay = sample(), volume = sample();
        slider.states["pid:311"].sliderValue = bad;
        delay.deviceSyncDelays["Desk"] = bad;
        volume.deviceSoftwareVolumes["Phones"] = bad;
        EXPECT_FALSE(slider.encode()) << bad;
        EXPECT_FALSE(delay.encode()) << bad;
        EXPECT_FALSE(volume.encode()) << bad;
    }
    auto invalidText = sample();
    // The byte 0xff cannot occur in valid UTF-8. encode has to report this through its result and
    // not by throwing.
    invalidText.disabledOutputDeviceUIDs = {"\xff"};
    EXPECT_FALSE(invalidText.encode());
}
