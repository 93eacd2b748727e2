#pragma once

#include "diagnostics/DiagnosticsEvent.h"

namespace harlune {

// The upload side of the logger, called only on the diagnostics executor.
class RemoteDiagnostics {
public:
    virtual ~RemoteDiagnostics() = default;

    // Takes one drained event; uploads it later when allowed.
    virtual void enqueue(const DiagnosticsEvent& event) = 0;
    // The user's consent; switching off empties the queue.
    virtual void setEnabled(bool enabled) = 0;
};

// Uploads nothing.
class NullRemoteDiagnostics final : public RemoteDiagnostics {
public:
    void enqueue(const DiagnosticsEvent&) override {}
    void setEnabled(bool) override {}
};

}  // namespace harlune
