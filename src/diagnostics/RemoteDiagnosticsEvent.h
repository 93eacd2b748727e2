#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/DiagnosticsEvent.h"

namespace harlune {

// The narrow, anonymous part of a diagnostics event that may leave the machine: its identity, time,
// severity and code, the counters and status codes of a fixed list within fixed ranges, and
// well-formed version and build numbers. The message, the subsystem, the bundle identifier and
// every other metadata value stay behind.
struct RemoteDiagnosticsEvent {
    std::string id;  // canonical upper-case UUID text
    platform::WallTime timestamp;
    DiagnosticsSeverity severity = DiagnosticsSeverity::info;
    std::string event;
    std::map<std::string, std::int64_t> metadata;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;

    bool operator==(const RemoteDiagnosticsEvent&) const = default;

    // None for a debug event, a code outside the allowed list, or an id that is not a UUID.
    static std::optional<RemoteDiagnosticsEvent> from(const DiagnosticsEvent& event);

    // The upload's form: fields in the order above, the date as ISO 8601, the version and build only
    // when present.
    nlohmann::ordered_json toJson() const;
};

// A 64-bit signed decimal integer: an optional "+" or "-", then one or more ASCII digits and
// nothing else. None when the value does not fit.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

// Three dot-separated runs of ASCII digits, optionally followed by "-" and a suffix of ASCII letters,
// digits and dots, and nothing after that (not even a line feed).
bool isReleaseVersion(std::string_view text);

}  // namespace harlune
