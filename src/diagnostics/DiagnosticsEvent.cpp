/*
 * Turns an event into a JSON object and back under ten hand-written keys. LocalDiagnosticsStore
 * spells the same keys itself for plain-text events, so a key changed here must change there too.
 */
#include "diagnostics/DiagnosticsEvent.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Iso8601.h"
#include "platform/foundation/Uuid.h"

namespace harlune {

// The timestamp text holds whole seconds, so an event stamped with a fraction does not compare
// equal after a round trip.
nlohmann::json DiagnosticsEvent::toJson() const {
    return {
        {"id", id},
        {"timestamp", platform::formatIso8601(timestamp)},
        {"severity", toString(severity)},
        {"subsystem", subsystem},
        {"event", event},
        {"message", message},
        {"metadata", metadata},
        {"appVersion", appVersion},
        {"appBuild", appBuild},
        {"bundleIdentifier", bundleIdentifier},
    };
}

std::optional<DiagnosticsEvent> DiagnosticsEvent::fromJson(const nlohmann::json& json) {
    try {
        auto id = platform::Uuid::parse(json.at("id").get<std::string>());
        auto timestamp = platform::parseIso8601(json.at("timestamp").get<std::string>());
        auto severity = parseDiagnosticsSeverity(json.at("severity").get<std::string>());
        // Text of the right type can still be unreadable: a severity of "Warning" gives none here
        // without throwing.
        if (!id || !timestamp || !severity) return std::nullopt;
        return DiagnosticsEvent{
            .id = id->string(),
            .timestamp = *timestamp,
            .severity = *severity,
            .subsystem = json.at("subsystem").get<std::string>(),
            .event = json.at("event").get<std::string>(),
            .message = json.at("message").get<std::string>(),
            .metadata = json.at("metadata").get<DiagnosticsMetadata>(),
            .appVersion = json.at("appVersion").get<std::string>(),
            .appBuild = json.at("appBuild").get<std::string>(),
            .bundleIdentifier = json.at("bundleIdentifier").get<std::string>(),
        };
    } catch (const nlohmann::json::exception&) {
        // at() throws for a missing key and get() for a wrong type; either rejects the whole
        // event.
        return std::nullopt;
    }
}

}  // namespace harlune
