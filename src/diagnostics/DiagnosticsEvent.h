#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "diagnostics/DiagnosticsEntry.h"
#include "platform/dispatch/WallClock.h"

namespace harlune {

// One diagnostics record, as written to the local log and handed to the upload.
struct DiagnosticsEvent {
    std::string id;  // canonical upper-case UUID text
    platform::WallTime timestamp;
    DiagnosticsSeverity severity = DiagnosticsSeverity::info;
    std::string subsystem;
    std::string event;
    std::string message;
    DiagnosticsMetadata metadata;
    std::string appVersion;
    std::string appBuild;
    std::string bundleIdentifier;

    bool operator==(const DiagnosticsEvent&) const = default;

    // A JSON object keyed by the field names; the timestamp as ISO 8601 (whole seconds, UTC).
    nlohmann::json toJson() const;
    // Every key is required; none when a key is missing or holds the wrong kind of value.
    static std::optional<DiagnosticsEvent> fromJson(const nlohmann::json& json);
};

}  // namespace harlune
