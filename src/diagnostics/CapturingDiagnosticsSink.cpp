/*
 * Installs itself as the logger's sink and collects entries under one mutex; the readers return
 * copies, so a caller can go through them while other threads keep logging.
 */
#include "diagnostics/CapturingDiagnosticsSink.h"

#include "diagnostics/DiagnosticsLogger.h"

namespace harlune {

CapturingDiagnosticsSink::CapturingDiagnosticsSink() : previous_(DiagnosticsLogger::replaceSink(this)) {}

CapturingDiagnosticsSink::~CapturingDiagnosticsSink() {
    // Nested instances must be destroyed in reverse order of creation, because each puts back the
    // sink it replaced.
    DiagnosticsLogger::replaceSink(previous_);
}

void CapturingDiagnosticsSink::record(DiagnosticsEntry entry) {
    std::lock_guard guard(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<DiagnosticsEntry> CapturingDiagnosticsSink::entries() const {
    std::lock_guard guard(mutex_);
    return entries_;
}

std::vector<std::string> CapturingDiagnosticsSink::events() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> codes;
    for (const auto& entry : entries_) codes.push_back(entry.event);
    return codes;
}

void CapturingDiagnosticsSink::clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
}

}  // namespace harlune
