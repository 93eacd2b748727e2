#pragma once

#include "diagnostics/DiagnosticsEvent.h"

namespace harlune {

// The upload side of the logger, called only on the diagnostics executor.
class RemoteDiagnostics {
public:
    virtual ~RemoteDiagnostics() = default;

    // Takes one drained event; uploads it later when allowed. True when an upload is now due at
    // once: the logger's writer then lets the executor start it before handing over the next event,
    // so that the upload takes only what is queued so far.
    virtual bool enqueue(const DiagnosticsEvent& event) = 0;
    // The user's consent; switching off empties the queue.
    virtual void setEnabled(bool enabled) = 0;
};

// Uploads nothing.
class NullRemoteDiagnostics final : public RemoteDiagnostics {
public:
    bool enqueue(const DiagnosticsEvent&) override { return false; }
    void setEnabled(bool) override {}
};

}  // namespace harlune
