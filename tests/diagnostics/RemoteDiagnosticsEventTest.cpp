/*
 * Checks what survives when a local diagnostics event is turned into its remote form. The tests
 * build a valid source event, change one aspect of it and pass it to RemoteDiagnosticsEvent::from,
 * then inspect the result or its JSON. They pin down two kinds of refusal: a bad code, severity or
 * id rejects the whole event, while a bad metadata value, version or build costs just that field.
 * Number parsing is also tested directly at the limits of 64 bits.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/RemoteDiagnosticsEvent.h"
#include "platform/foundation/Iso8601.h"

using namespace harlune;

namespace {

// The defaults pass the filter when given an allowed code, so a test can vary one thing at a time.
// The message, subsystem and bundle identifier are filled in although the remote form has no place
// for them.
DiagnosticsEvent sourceEvent(std::string code, DiagnosticsSeverity severity = DiagnosticsSeverity::info,
                             DiagnosticsMetadata metadata = {}) {
    return DiagnosticsEvent{
        .id = "0F8FAD5B-D9CB-469F-A165-70867728950E",
        .timestamp = *platform::parseIso8601("2026-03-01T09:15:27Z"),
        .severity = severity,
        .subsystem = "audio",
        .event = std::move(code),
        .message = "Started the session for Music.",
        .metadata = std::move(metadata),
        .appVersion = "1.4.2",
        .appBuild = "42",
        .bundleIdentifier = "org.fenwold.harlune",
    };
}

}  // namespace

TEST(RemoteDiagnosticsEvent, KeepsIdentityTimeSeverityCodeVersionAndBuildAndNothingPersonal) {
    auto source = sourceEvent("default_output_set_failed", DiagnosticsSeverity::error,
                              {{"device_id", "73"}, {"status", "-50"}, {"app", "Music"}});
    // Lower case on purpose: the expected id below is upper case, so from() has to normalize it.
    source.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto remote = RemoteDiagnosticsEvent::from(source);
    ASSERT_TRUE(remote);
    EXPECT_EQ(*remote, (RemoteDiagnosticsEvent{
                           .id = "0F8FAD5B-D9CB-469F-A165-70867728950E",
                           .timestamp = source.timestamp,
                           .severity = DiagnosticsSeverity::error,
                           .event = "default_output_set_failed",
                           .metadata = {{"status", -50}},
                           .appVersion = "1.4.2",
                           .appBuild = "42",
                       }));
    // Comparing the dumped text also fixes the key order. A plain nlohmann::json sorts its keys
    // and would put appBuild first, so toJson() has to keep insertion order.
    EXPECT_EQ(remote->toJson().dump(),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","timestamp":"2026-03-01T09:15:27Z",)"
              R"("severity":"error","event":"default_output_set_failed","metadata":{"status":-50},)"
              R"("appVersion":"1.4.2","appBuild":"42"})");
}

TEST(RemoteDiagnosticsEvent, OnlyAllowedCodesAboveDebugLeave) {
    struct Case {
        const char* code;
        DiagnosticsSeverity severity;
        bool leaves;
    };
    // Codes match exactly, capitals included: pipeline_ready leaves but Pipeline_ready does not.
    // remote_logging_failed is tried at three severities to show that a higher one does not let it
    // through.
    const Case cases[] = {
        {"session_added", DiagnosticsSeverity::debug, false},  // allowed code, but debug
        {"session_became_inactive", DiagnosticsSeverity::info, true},
        {"pipeline_ready", DiagnosticsSeverity::notice, true},
        {"format_recovery_failed", DiagnosticsSeverity::critical, true},
        {"residual_exclusions_updated", DiagnosticsSeverity::info, false},
        {"remote_logging_failed", DiagnosticsSeverity::info, false},
        {"remote_logging_failed", DiagnosticsSeverity::warning, false},
        {"remote_logging_failed", DiagnosticsSeverity::critical, false},
        {"Pipeline_ready", DiagnosticsSeverity::info, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteDiagnosticsEvent::from(sourceEvent(c.code, c.severity)).has_value(), c.leaves)
            << c.code << " at " << toString(c.severity);
    }
    // Losing every metadata entry does not hold the event back, and the JSON still carries an
    // empty object rather than leaving the key out.
    auto inactive = RemoteDiagnosticsEvent::from(
        sourceEvent("session_became_inactive", DiagnosticsSeverity::info, {{"app", "Music"}, {"bundle_id", "x"}}));
    ASSERT_TRUE(inactive);
    EXPECT_TRUE(inactive->metadata.empty());
    EXPECT_EQ(inactive->toJson().at("metadata").dump(), "{}");

    // Unlike a bad version or build, a bad id rejects the whole event, even with an allowed code.
    auto noUuid = sourceEvent("pipeline_ready");
    noUuid.id = "Music's session";
    EXPECT_FALSE(RemoteDiagnosticsEvent::from(noUuid)) << "an id that is no UUID could carry anything";
}

TEST(RemoteDiagnosticsEvent, MetadataKeepsOnlyStrictIntegersInsideEachKeysRange) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<std::int64_t> kept;
    };
    // Neighbouring values mark the limits, such as 65536 kept and 65537 dropped for
    // excluded_count. The double-sign cases are repeated under status because -50 is in range
    // there, so "+-50" can fail on its syntax alone; under app_count a negative number would be
    // dropped anyway.
    const Case cases[] = {
        {"app_count", "12", 12},
        {"app_count", "5000", std::nullopt},  // above 4096
        {"app_count", " 12", std::nullopt},
        {"app_count", "12 ", std::nullopt},
        {"app_count", "12.0", std::nullopt},
        {"app_count", "+12", 12},
        {"app_count", "-0", 0},
        {"app_count", "-1", std::nullopt},
        {"app_count", "+", std::nullopt},
        {"app_count", "-", std::nullopt},
        {"app_count", "", std::nullopt},
        {"app_count", "+-1", std::nullopt},
        {"app_count", "0x10", std::nullopt},
        {"app_count", "\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits one and two
        {"status", "-2147483648", -2147483648LL},
        {"status", "2147483647", 2147483647LL},
        {"status", "2147483648", std::nullopt},
        {"status", "-50", -50},
        {"status", "+-50", std::nullopt},  // one sign at most
        {"status", "-+50", std::nullopt},
        {"status", "99999999999999999999", std::nullopt},  // overflows 64 bits instead of clamping
        {"excluded_count", "65536", 65536},
        {"excluded_count", "65537", std::nullopt},
        {"count", "0", 0},
        {"queued_event_count", "250", 250},
        {"queued_event_count", "251", std::nullopt},
        {"dropped_event_count", "3", 3},
        {"dropped_event_count", "0003", 3},
        {"device_id", "73", std::nullopt},  // not in the table at all
    };
    for (const auto& c : cases) {
        const auto remote =
            RemoteDiagnosticsEvent::from(sourceEvent("pipeline_ready", DiagnosticsSeverity::info, {{c.key, c.text}}));
        // A refused value removes its own entry, never the event, so a result is required for
        // every row.
        ASSERT_TRUE(remote);
        const auto found = remote->metadata.find(c.key);
        // An absent key becomes nullopt, which keeps it distinct from a stored 0 such as the one
        // "-0" gives.
        const std::optional<std::int64_t> kept =
            found == remote->metadata.end() ? std::nullopt : std::optional(found->second);
        EXPECT_EQ(kept, c.kept) << c.key << " = \"" << c.text << "\"";
    }
}

// The negative limit is one larger in magnitude than the positive one, so reading the digits as a
// positive int64 and negating afterwards would lose INT64_MIN.
TEST(RemoteDiagnosticsEvent, DecimalParsingTakesTheWholeInt64RangeAndNothingElse) {
    EXPECT_EQ(parseDecimalInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseDecimalInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseDecimalInt64("+9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseDecimalInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseDecimalInt64("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parseDecimalInt64("--1"), std::nullopt);
    EXPECT_EQ(parseDecimalInt64("1\n"), std::nullopt);
    // The explicit length of 2 makes the NUL part of the input. Built from the bare literal, the
    // view would end after "1" and parse as a valid number.
    EXPECT_EQ(parseDecimalInt64(std::string_view("1\0", 2)), std::nullopt);
}

TEST(RemoteDiagnosticsEvent, VersionMustBeAReleaseNumberOfAtMost64Characters) {
    struct Case {
        std::string version;
        bool kept;
    };
    // The last two rows sit on either side of the length limit: "1.2.3-" is 6 characters, so 58
    // more make 64 and 59 more make 65. Both have a valid form, so length alone decides between
    // them.
    const Case cases[] = {
        {"1.4.2", true},
        {"2.0.0-beta.3", true},
        {"10.20.30-RC1", true},
        {"1.4", false},
        {"v1.4.2", false},
        {"1.4.2 (Music)", false},
        {"1.4.2\n", false},
        {"1.4.2-", false},
        {"1.4.2-beta_3", false},
        {"1..2", false},
        {"1.4.2.7", false},
        {"\xd9\xa1.4.2", false},  // Arabic-Indic one
        {"", false},
        {"1.2.3-" + std::string(58, 'a'), true},  // 64 characters
        {"1.2.3-" + std::string(59, 'a'), false},
    };
    // A refused version leaves the field empty while the event itself still goes out.
    for (const auto& c : cases) {
        auto source = sourceEvent("pipeline_ready");
        source.appVersion = c.version;
        const auto remote = RemoteDiagnosticsEvent::from(source);
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->appVersion, c.kept ? std::optional(c.version) : std::nullopt) << '"' << c.version << '"';
    }
}

// The build stays a string but is written anew from the parsed number, so "0042" becomes "42" and
// "-0" becomes "0". A value past the int64 maximum is dropped, not clamped.
TEST(RemoteDiagnosticsEvent, BuildIsRewrittenAsPlainDecimalWhenItIsANonNegativeInteger) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"0042", "42"}, {"+7", "7"},  {"0", "0"},          {"-0", "0"},   {"-1", std::nullopt},
        {"12a", std::nullopt},        {" 7", std::nullopt}, {"", std::nullopt},
        {"9223372036854775807", "9223372036854775807"},     {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, kept] : cases) {
        auto source = sourceEvent("pipeline_ready");
        source.appBuild = text;
        const auto remote = RemoteDiagnosticsEvent::from(source);
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->appBuild, kept) << '"' << text << '"';
    }
    // With both fields refused, their keys must be missing from the JSON, not present as null.
    auto source = sourceEvent("pipeline_ready");
    source.appVersion = "1.4";
    source.appBuild = "beta";
    const auto json = RemoteDiagnosticsEvent::from(source)->toJson();
    EXPECT_FALSE(json.contains("appVersion"));
    EXPECT_FALSE(json.contains("appBuild"));
}
