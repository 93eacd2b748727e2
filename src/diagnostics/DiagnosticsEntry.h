#pragma once

#include <map>
#include <string>

#include "diagnostics/DiagnosticsSeverity.h"

namespace harlune {

using DiagnosticsMetadata = std::map<std::string, std::string>;

// What a log site says about one notable step; the logger stamps it into a DiagnosticsEvent.
// `subsystem` is "audio", "driver", "permissions", "settings" or "diagnostics"; `event` is a lower snake case
// code; metadata keys are snake case and numbers in them are written in decimal.
struct DiagnosticsEntry {
    DiagnosticsSeverity severity = DiagnosticsSeverity::info;
    std::string subsystem;
    std::string event;
    std::string message;
    DiagnosticsMetadata metadata;

    bool operator==(const DiagnosticsEntry&) const = default;
};

}  // namespace harlune
