/*
 * Maps severities to text and back, both ways through the one switch.
 */
#include "diagnostics/DiagnosticsSeverity.h"

namespace harlune {

std::string_view toString(DiagnosticsSeverity severity) {
    switch (severity) {
        case DiagnosticsSeverity::debug: return "debug";
        case DiagnosticsSeverity::info: return "info";
        case DiagnosticsSeverity::notice: return "notice";
        case DiagnosticsSeverity::warning: return "warning";
        case DiagnosticsSeverity::error: return "error";
        case DiagnosticsSeverity::critical: return "critical";
    }
    // Reached only by a value outside the enumerators, such as one cast from 9.
    return "debug";
}

// A severity missing from allDiagnosticsSeverities would be written as text but never parse back.
std::optional<DiagnosticsSeverity> parseDiagnosticsSeverity(std::string_view text) {
    for (auto severity : allDiagnosticsSeverities) {
        if (toString(severity) == text) return severity;
    }
    return std::nullopt;
}

}  // namespace harlune
