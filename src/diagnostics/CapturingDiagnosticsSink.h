#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsSink.h"

namespace harlune {

// For tests of any subsystem: while it lives, every DiagnosticsLogger::log call lands here instead
// of the shared logger, so a test can assert the events it expects. Restores the previous sink when
// destroyed; keep log calls on other threads inside its lifetime.
class CapturingDiagnosticsSink final : public DiagnosticsSink {
public:
    CapturingDiagnosticsSink();
    ~CapturingDiagnosticsSink() override;

    CapturingDiagnosticsSink(const CapturingDiagnosticsSink&) = delete;
    CapturingDiagnosticsSink& operator=(const CapturingDiagnosticsSink&) = delete;

    void record(DiagnosticsEntry entry) override;

    // Everything logged so far, in logging order.
    std::vector<DiagnosticsEntry> entries() const;
    // The event codes logged so far, in logging order.
    std::vector<std::string> events() const;
    void clear();

private:
    DiagnosticsSink* previous_;
    mutable std::mutex mutex_;
    std::vector<DiagnosticsEntry> entries_;
};

}  // namespace harlune
