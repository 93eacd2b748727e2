/*
 * Reduces a diagnostics event to the few fields that may be uploaded and renders them as JSON. The
 * conversion first rejects the whole event on its severity, code or id, then walks the allowed
 * metadata keys rather than the event's own, so an unlisted key is never looked at. A listed value
 * that does not parse or lies out of range is left out without rejecting the event, and a bad
 * version or build is treated the same way.
 */
#include "diagnostics/RemoteDiagnosticsEvent.h"

#include <charconv>
#include <set>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/foundation/Iso8601.h"
#include "platform/foundation/Uuid.h"

namespace harlune {

namespace {

const std::set<std::string, std::less<>>& allowedEvents() {
    // Built once, on the first call; later calls return a reference to the same set.
    static const std::set<std::string, std::less<>> codes{
        "pipeline_starting",        "pipeline_ready",           "pipeline_built",
        "pipeline_permission_blocked", "retry_after_permission", "audio_capture_permission_missing",
        "coreaudio_restarted",      "mixer_reset",              "driver_install_started",
        "driver_install_failed",    "driver_install_succeeded", "driver_uninstall_started",
        "driver_uninstall_failed",  "driver_uninstall_succeeded", "app_state_allocation_failed",
        "orphan_aggregates_cleared", "output_device_change_failed", "output_device_changed",
        "residual_tap_created",     "residual_tap_failed",      "session_added",
        "session_became_inactive",  "session_expired",          "session_reconcile_failed",
        "session_refresh_failed",   "session_start_failed",     "session_started",
        "session_cleanup_failed",   "tap_cleanup_failed",       "default_output_changed",
        "default_output_set_failed", "alert_output_set_failed", "takeover_bypassed",
        "takeover_restored",        "takeover_started",         "virtual_device_detected",
        "virtual_device_missing",   "local_buffer_overflow",    "format_recovery_failed",
    };
    return codes;
}

// The metadata keys that may travel, each with its closed range.
const std::map<std::string, std::pair<std::int64_t, std::int64_t>>& metadataRanges() {
    // Both bounds are inclusive: a queued_event_count of 250 is kept and 251 is left out. Negative
    // status codes pass, down to the lowest signed 32-bit value.
    static const std::map<std::string, std::pair<std::int64_t, std::int64_t>> ranges{
        {"status", {-2147483648LL, 2147483647LL}},
        {"app_count", {0, 4096}},
        {"excluded_count", {0, 65536}},
        {"count", {0, 65536}},
        {"queued_event_count", {0, 250}},
        {"dropped_event_count", {0, 2147483647LL}},
    };
    return ranges;
}

// Plain comparisons do not depend on the locale and take negative char values, for which
// std::isdigit is undefined.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlphanumeric(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Consumes one or more ASCII digits from the front of `text`.
bool consumeDigits(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && isAsciiDigit(text[count])) ++count;
    // The caller's view is shortened in place, so it goes on at the first non-digit: "12.3" leaves
    // ".3". With no digit in front the view stays as it was.
    text.remove_prefix(count);
    return count > 0;
}

}  // namespace

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    // from_chars takes a "-" but no "+"; the digits after the one sign are checked here so that
    // nothing else slips by ("+-50" is no number).
    const bool plus = text.starts_with('+');
    const std::string_view number = plus ? text.substr(1) : text;
    // The sign is dropped only for the digit check, while `number` keeps its minus for from_chars:
    // "-50" is checked as "50" and read as -50.
    std::string_view digits = !plus && number.starts_with('-') ? number.substr(1) : number;
    if (!consumeDigits(digits) || !digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The digits are already checked, so what fails here is a value outside 64 bits, such as
    // 9223372036854775808.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

bool isReleaseVersion(std::string_view text) {
    // Each pass takes one run of digits, with a dot demanded before the second and third.
    // "1.12.3-rc.1" leaves "-rc.1" after the loop; "1.2" fails on the third pass, where no dot is
    // left.
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (!text.starts_with('.')) return false;
            text.remove_prefix(1);
        }
        if (!consumeDigits(text)) return false;
    }
    if (text.empty()) return true;
    if (text.front() != '-' || text.size() == 1) return false;
    for (char c : text.substr(1)) {
        if (!isAsciiAlphanumeric(c) && c != '.') return false;
    }
    return true;
}

std::optional<RemoteDiagnosticsEvent> RemoteDiagnosticsEvent::from(const DiagnosticsEvent& event) {
    if (event.severity == DiagnosticsSeverity::debug) return std::nullopt;
    if (!allowedEvents().contains(event.event)) return std::nullopt;
    // The upload carries the text rendered from the parsed UUID, not the text received, so one
    // UUID has one spelling.
    const auto id = platform::Uuid::parse(event.id);
    if (!id) return std::nullopt;

    RemoteDiagnosticsEvent remote{
        .id = id->string(),
        .timestamp = event.timestamp,
        .severity = event.severity,
        .event = event.event,
        .metadata = {},
        .appVersion = std::nullopt,
        .appBuild = std::nullopt,
    };
    for (const auto& [key, range] : metadataRanges()) {
        const auto text = event.metadata.find(key);
        if (text == event.metadata.end()) continue;
        const auto value = parseDecimalInt64(text->second);
        if (value && *value >= range.first && *value <= range.second) remote.metadata.emplace(key, *value);
    }
    // The length limit is needed here because isReleaseVersion sets none on its digit runs or
    // suffix.
    if (event.appVersion.size() <= 64 && isReleaseVersion(event.appVersion)) remote.appVersion = event.appVersion;
    if (const auto build = parseDecimalInt64(event.appBuild); build && *build >= 0) {
        // Written anew from the number, so a build of "+007" is uploaded as "7".
        remote.appBuild = std::to_string(*build);
    }
    return remote;
}

nlohmann::ordered_json RemoteDiagnosticsEvent::toJson() const {
    // ordered_json keeps the order of insertion, where the library's plain json type would sort
    // the keys. An event without metadata still carries an empty object.
    nlohmann::ordered_json json{
        {"id", id},
        {"timestamp", platform::formatIso8601(timestamp)},
        {"severity", toString(severity)},
        {"event", event},
        {"metadata", nlohmann::ordered_json(metadata)},
    };
    if (appVersion) json["appVersion"] = *appVersion;
    if (appBuild) json["appBuild"] = *appBuild;
    return json;
}

}  // namespace harlune
