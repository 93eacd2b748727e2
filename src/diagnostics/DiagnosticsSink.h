#pragma once

#include "diagnostics/DiagnosticsEntry.h"

namespace harlune {

// Where DiagnosticsLogger::log sends entries: the shared logger, or a test's capture.
class DiagnosticsSink {
public:
    virtual ~DiagnosticsSink() = default;

    // Called on the log site's thread; must not wait for disk or network.
    virtual void record(DiagnosticsEntry entry) = 0;
};

}  // namespace harlune
