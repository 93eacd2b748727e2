#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "diagnostics/BriefMutex.h"
#include "diagnostics/DiagnosticsEvent.h"
#include "diagnostics/DiagnosticsEventFactory.h"

namespace harlune {

// The bounded list of events waiting for the logger's next drain. Any thread may append; the lock
// is held only to move a pointer, never while calling out, allocating, freeing or copying an event:
// each event is boxed before locking, a full buffer overwrites its oldest box in place, as a ring,
// and the event it pushes out is destroyed after the lock is released.
class DiagnosticsBuffer {
public:
    static constexpr std::size_t maxPendingEvents = 1000;

    // `factory` stamps the overflow warning.
    explicit DiagnosticsBuffer(DiagnosticsEventFactory factory);

    // Keeps the newest 1000 events, counting those pushed out; drops the event once closed.
    void append(DiagnosticsEvent event);
    // The pending events oldest first, headed by a "local_buffer_overflow" warning when events were
    // lost since the last drain. Works after closing too, so the final drain still collects.
    std::vector<DiagnosticsEvent> drain();
    // Refuses every later append; cannot be undone.
    void close();

private:
    DiagnosticsEventFactory factory_;
    BriefMutex lock_;
    bool closed_ = false;
    // Reserved for the capacity; once full, `oldest_` is the slot the next append overwrites.
    std::vector<std::unique_ptr<DiagnosticsEvent>> events_;
    std::size_t oldest_ = 0;
    std::size_t droppedSinceLastDrain_ = 0;
};

}  // namespace harlune
