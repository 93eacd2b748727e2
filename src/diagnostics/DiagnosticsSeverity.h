#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace harlune {

// How much an event matters, from chatty internals to failures. Nothing logs `critical`.
enum class DiagnosticsSeverity { debug, info, notice, warning, error, critical };

inline constexpr std::array allDiagnosticsSeverities{
    DiagnosticsSeverity::debug,   DiagnosticsSeverity::info,  DiagnosticsSeverity::notice,
    DiagnosticsSeverity::warning, DiagnosticsSeverity::error, DiagnosticsSeverity::critical,
};

// The raw text is the case name.
std::string_view toString(DiagnosticsSeverity severity);
// Only the exact raw texts parse ("Warning" does not).
std::optional<DiagnosticsSeverity> parseDiagnosticsSeverity(std::string_view text);

}  // namespace harlune
