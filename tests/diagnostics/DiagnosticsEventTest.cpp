/*
 * Checks the stored form of an event and how one is made from a log entry. The JSON cases turn one
 * sample into JSON and back, then damage one key at a time and expect no event at all. The factory
 * cases use a hand-moved clock and replaced main bundles, so the stamped time and app identity are
 * known beforehand.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticsEvent.h"
#include "diagnostics/DiagnosticsEventFactory.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/Uuid.h"

using namespace harlune;
using namespace std::chrono;

TEST(DiagnosticsSeverity, ParsesOnlyTheExactRawTexts) {
    for (auto severity : allDiagnosticsSeverities) {
        EXPECT_EQ(parseDiagnosticsSeverity(toString(severity)), severity);
    }
    // One near miss for each kind of leniency a parser might show: other case, a short form, empty
    // text, a leading space and an unknown word.
    for (const char* text : {"Warning", "WARNING", "warn", "", " info", "fatal"}) {
        EXPECT_EQ(parseDiagnosticsSeverity(text), std::nullopt) << text;
    }
    ASSERT_EQ(allDiagnosticsSeverities.size(), 6u);
    EXPECT_EQ(allDiagnosticsSeverities.front(), DiagnosticsSeverity::debug);
    EXPECT_EQ(allDiagnosticsSeverities.back(), DiagnosticsSeverity::critical);
}

namespace {

DiagnosticsEvent sampleEvent() {
    return DiagnosticsEvent{
        .id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        .timestamp = sys_days(2026y / March / 1) + 9h + 15min + 27s,
        .severity = DiagnosticsSeverity::warning,
        .subsystem = "audio",
        .event = "tap_cleanup_failed",
        .message = "Tap clean-up failed.",
        .metadata = {{"status", "-50"}, {"bundle_id", "org.example.player"}},
        .appVersion = "1.4.2",
        .appBuild = "42",
        .bundleIdentifier = "org.fenwold.harlune",
    };
}

}  // namespace

TEST(DiagnosticsEventJson, RoundTripsAndRequiresEveryKey) {
    const auto event = sampleEvent();
    const auto json = event.toJson();
    EXPECT_EQ(json.at("timestamp"), "2026-03-01T09:15:27Z");
    EXPECT_EQ(json.at("severity"), "warning");
    EXPECT_EQ(DiagnosticsEvent::fromJson(json), event);

    for (const auto& [key, value] : json.items()) {
        // A fresh copy for each pass, so exactly one key is missing and a refusal can only be due
        // to that key.
        auto missing = json;
        missing.erase(key);
        EXPECT_EQ(DiagnosticsEvent::fromJson(missing), std::nullopt) << "without " << key;
    }
    // Each value is close to a right one, so only a strict reader refuses it: 1772356527 is the
    // sample's own time in Unix seconds, but a number instead of text, and -50 and 42 merely lack
    // their quotes.
    const std::vector<std::pair<std::string, nlohmann::json>> wrong = {
        {"id", "not-a-uuid"},
        {"severity", "Warning"},
        {"timestamp", 1772356527},
        {"metadata", {{"status", -50}}},
        {"appBuild", 42},
    };
    for (const auto& [key, value] : wrong) {
        auto bad = json;
        bad[key] = value;
        EXPECT_EQ(DiagnosticsEvent::fromJson(bad), std::nullopt) << key;
    }
}

TEST(DiagnosticsEventFactory, StampsANewIdTheTimeAndTheAppIdentity) {
    platform::ManualWallClock clock(sys_days(2026y / March / 1));
    DiagnosticsEventFactory factory(DiagnosticsAppInfo{"2.0.0", "41", "org.example.other"}, clock);
    const DiagnosticsEntry entry{DiagnosticsSeverity::notice, "driver", "driver_install_started", "Installing.", {}};

    const auto first = factory.make(entry);
    // The manual clock moves only here, so the two timestamps differ by exactly 3 s however long
    // the test takes.
    clock.advance(3s);
    const auto second = factory.make(entry);

    EXPECT_NE(first.id, second.id);
    // Parsing and printing again must give the same text, so the id is already in the form Uuid
    // itself writes.
    EXPECT_EQ(platform::Uuid::parse(first.id)->string(), first.id);
    EXPECT_EQ(second.timestamp - first.timestamp, 3s);
    EXPECT_EQ(second.appVersion, "2.0.0");
    EXPECT_EQ(second.appBuild, "41");
    EXPECT_EQ(second.bundleIdentifier, "org.example.other");
    EXPECT_EQ(second.event, "driver_install_started");
    EXPECT_EQ(second.severity, DiagnosticsSeverity::notice);
}

// What every logged event carries unless a test injects something else: the running bundle's
// version, build and identifier, each with its fallback when the Info.plist lacks it as text.
TEST(DiagnosticsEventFactory, StampsTheMainBundlesIdentityWithFallbacks) {
    struct Case {
        const char* folder;
        DiagnosticsAppInfo expected;
    };
    const Case cases[] = {
        {HARLUNE_TEST_FIXTURES "/bundle/complete", {"1.4.2", "217", "org.example.fixture"}},
        {HARLUNE_TEST_FIXTURES "/bundle/wrong-types", {"0.0.0", "0", "org.fenwold.harlune"}},
    };
    const DiagnosticsEntry entry{DiagnosticsSeverity::info, "audio", "pipeline_ready", "Ready.", {}};
    for (const auto& c : cases) {
        // The replacement must be in place before the default factory is used, since that factory
        // takes its identity from the main bundle.
        platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(c.folder));
        const auto event = DiagnosticsEventFactory().make(entry);
        const DiagnosticsAppInfo stamped{event.appVersion, event.appBuild, event.bundleIdentifier};
        EXPECT_EQ(stamped, c.expected) << c.folder;
    }
    // The main bundle is shared by the whole process; without this the last fixture would stay in
    // place for later tests.
    platform::BundleInfo::replaceMain(nullptr);
}
