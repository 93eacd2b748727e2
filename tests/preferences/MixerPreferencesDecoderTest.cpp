/*
 * Feeds stored mixer preferences to MixerPreferencesDecoder::decode and checks the outcome it
 * reports and, for the fixture files, the envelope that comes with it. The fixtures cover whole
 * documents, short inline documents cover single fields of the wrong type, and the last test calls
 * migrate directly. Where a fixture cannot be read or is too new, the expected envelope is the
 * default one, so nothing half-read gets through.
 */
#include <gtest/gtest.h>

#include "preferences/MixerPreferencesDecoder.h"
#include "PreferencesTestSupport.h"

using namespace harlune;
using Kind = MixerPreferencesRestoreOutcome::Kind;

namespace {

// The outcomes that carry no version number. A newer schema is built with futureSchema(n) in the
// tables, as it also holds the version that was found.
const MixerPreferencesRestoreOutcome fromDisk{Kind::appliedFromDisk}, legacy{Kind::migratedFromLegacy},
    decodeError{Kind::keptDefaultsDecodeError};

// Leaves every other field at its default, schemaVersion included, so it fits documents that hold
// nothing but states.
MixerPreferencesEnvelope withStates(std::map<std::string, PersistedAppState> states) {
    MixerPreferencesEnvelope envelope;
    envelope.states = std::move(states);
    return envelope;
}

}  // namespace

// Every stored form the mixer has written, and what loading it gives.
TEST(MixerPreferencesDecoder, DecodesEveryStoredForm) {
    struct Case {
        const char* fixture;
        MixerPreferencesEnvelope envelope;
        MixerPreferencesRestoreOutcome outcome;
    };
    MixerPreferencesEnvelope full;
    full.states = {{"com.example.Player", {0.5, true, {"Desk:output", "Phones"}, true}},
                   {"pid:311", {1.8, false, {}, false}}};  // read as stored: clamped only when applied
    full.deviceSyncDelays = {{"Desk", 12.5}};
    full.masterOutputDeviceUIDs = {"Desk", "Phones"};
    full.deviceSoftwareVolumes = {{"Phones", 0.25}};
    full.disabledOutputDeviceUIDs = {"Hall"};

    // Older schemas keep everything but the custom routes.
    MixerPreferencesEnvelope version1;
    // The expected envelope keeps the default schemaVersion 2 although the file is older, because
    // decode hands out the migrated form.
    version1.states = {{"com.example.Player", {0.5, true, {}, true}}, {"com.example.Radio", {0.2, false, {}, false}}};
    version1.deviceSyncDelays = {{"Desk", 40.0}};
    version1.masterOutputDeviceUIDs = {"Desk"};
    version1.deviceSoftwareVolumes = {{"Phones", 0.5}};
    version1.disabledOutputDeviceUIDs = {"Hall"};
    auto version0 = withStates({{"com.example.Player", {0.5, false, {}, false}}});
    version0.deviceSyncDelays = {{"Desk", 40.0}};
    auto negative = withStates({{"com.example.Player", {0.5, false, {}, true}}});
    negative.disabledOutputDeviceUIDs = {"Hall"};

    // A document with a schemaVersion reports fromDisk even when it had to be migrated; legacy is
    // kept for a bare map of states without a version.
    const Case cases[] = {
        {"version2-full.json", full, fromDisk},
        {"version2-states-only.json", withStates({{"com.example.Player", {0.75, false, {"Desk"}, false}}}), fromDisk},
        {"version1-routes.json", version1, fromDisk},
        {"version0.json", version0, fromDisk},
        {"version-negative.json", negative, fromDisk},
        {"legacy-bare-map.json",
         withStates({{"com.example.Player", {0.5, false, {}, false}}, {"com.example.Radio", {1.0, true, {}, false}}}),
         legacy},
        {"both-route-keys.json", withStates({{"com.example.Player", {0.5, false, {"Desk", "Phones"}, false}}}), fromDisk},
        {"state-missing-isMuted.json", {}, decodeError},
        {"future-version-garbage.json", {}, MixerPreferencesRestoreOutcome::futureSchema(3)},
        {"not-json.txt", {}, decodeError},
        {"array.json", {}, decodeError},
        {"empty-object.json", {}, legacy},  // a bare map of no states
    };
    for (const auto& c : cases) {
        const auto data = preferencesFixture(c.fixture);
        // preferencesFixture gives empty bytes for a file it cannot open, and empty input decodes
        // to decodeError with a default envelope. Without this check a missing fixture would pass
        // the rows that expect just that.
        ASSERT_FALSE(data.empty()) << c.fixture;
        const auto [envelope, outcome] = MixerPreferencesDecoder::decode(data);
        EXPECT_EQ(outcome, c.outcome) << c.fixture;
        EXPECT_EQ(envelope, c.envelope) << c.fixture;
    }
}

// Types are checked: a value of the wrong type fails the document as a missing one does. Null
// counts as absent where a key is optional.
TEST(MixerPreferencesDecoder, ChecksEveryType) {
    // Wraps the fields in one state called app. The three closing braces end the state, the states
    // object and the document, so fields is a bare list of members.
    const auto state = [](std::string_view fields) {
        return R"({"schemaVersion":2,"states":{"app":{)" + std::string(fields) + "}}}";
    };
    // Puts the fields after an empty states object, so the text passed in has to begin with its
    // own comma.
    const auto envelope = [](std::string_view fields) {
        return R"({"schemaVersion":2,"states":{})" + std::string(fields) + "}";
    };
    // A whole number may be written as a real: 2.0 and 3.0 are accepted as versions, 2.5 is not.
    // The version is judged before the rest, so 3.0 without states is a newer schema while 2
    // without states is an error. 99999999999 does not fit in 32 bits and has to come back
    // unchanged.
    const std::pair<std::string, MixerPreferencesRestoreOutcome> cases[] = {
        {state(R"("sliderValue":true,"isMuted":false)"), decodeError},
        {state(R"("sliderValue":"0.5","isMuted":false)"), decodeError},
        {state(R"("sliderValue":0.5,"isMuted":0)"), decodeError},
        {state(R"("sliderValue":null,"isMuted":false)"), decodeError},
        {state(R"("sliderValue":0.5,"isMuted":false,"outputDeviceUIDs":["Desk",7])"), decodeError},
        {state(R"("sliderValue":0.5,"isMuted":false,"outputDeviceUIDs":"Desk")"), decodeError},
        {state(R"("sliderValue":0.5,"isMuted":false,"outputDeviceUID":7)"), decodeError},
        {state(R"("sliderValue":0.5,"isMuted":false,"isPinned":"yes")"), decodeError},
        {state(R"("sliderValue":1,"isMuted":false,"outputDeviceUIDs":null,"isPinned":null,"extra":[1])"), fromDisk},
        {envelope(R"(,"deviceSyncDelays":{"Desk":"40"})"), decodeError},
        {envelope(R"(,"masterOutputDeviceUIDs":[null])"), decodeError},
        {envelope(R"(,"deviceSoftwareVolumes":[0.5])"), decodeError},
        {envelope(R"(,"disabledOutputDeviceUIDs":{"Hall":true})"), decodeError},
        {envelope(R"(,"deviceSyncDelays":null,"masterOutputDeviceUIDs":null)"), fromDisk},
        {R"({"schemaVersion":2.5,"states":{}})", decodeError},
        {R"({"schemaVersion":"2","states":{}})", decodeError},
        {R"({"schemaVersion":2,"states":[]})", decodeError},
        {R"({"schemaVersion":2})", decodeError},
        {R"({"schemaVersion":2.0,"states":{}})", fromDisk},
        {R"({"schemaVersion":3.0})", MixerPreferencesRestoreOutcome::futureSchema(3)},
        {R"({"schemaVersion":99999999999})", MixerPreferencesRestoreOutcome::futureSchema(99999999999)},
        {R"("just text")", decodeError},
        {"", decodeError},
    };
    for (const auto& [document, expected] : cases) {
        EXPECT_EQ(MixerPreferencesDecoder::decode(bytes(document)).second, expected) << document;
    }
}

// Runs the migration step alone, with no JSON in between. State a loses its route to Desk and b
// had none to lose; the master output list also names Desk but is a device setting, so it stays.
TEST(MixerPreferencesDecoder, MigrationDropsOnlyTheCustomRoutes) {
    MixerPreferencesEnvelope old;
    old.schemaVersion = 1;
    old.states = {{"a", {0.3, true, {"Desk"}, true}}, {"b", {0.9, false, {}, false}}};
    old.deviceSyncDelays = {{"Desk", 10.0}};
    old.masterOutputDeviceUIDs = {"Desk"};
    old.deviceSoftwareVolumes = {{"Desk", 0.4}};
    old.disabledOutputDeviceUIDs = {"Hall"};

    auto expected = old;
    expected.schemaVersion = 2;
    expected.states["a"].outputDeviceUIDs.clear();
    EXPECT_EQ(MixerPreferencesDecoder::migrate(old), expected);
}
