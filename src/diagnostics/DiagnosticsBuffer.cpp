#include "diagnostics/DiagnosticsBuffer.h"

#include <iterator>
#include <string>
#include <utility>

namespace harlune {

DiagnosticsBuffer::DiagnosticsBuffer(DiagnosticsEventFactory factory) : factory_(std::move(factory)) {}

void DiagnosticsBuffer::append(DiagnosticsEvent event) {
    std::lock_guard guard(lock_);
    if (closed_) return;
    events_.push_back(std::move(event));
    while (events_.size() > maxPendingEvents) {
        events_.pop_front();
        ++droppedSinceLastDrain_;
    }
}

std::vector<DiagnosticsEvent> DiagnosticsBuffer::drain() {
    std::deque<DiagnosticsEvent> taken;
    std::size_t dropped = 0;
    {
        // Swapping the list out keeps the time under the lock constant, whatever the batch size.
        std::lock_guard guard(lock_);
        taken.swap(events_);
        dropped = std::exchange(droppedSinceLastDrain_, 0);
    }
    std::vector<DiagnosticsEvent> batch;
    batch.reserve(taken.size() + (dropped > 0 ? 1 : 0));
    if (dropped > 0) {
        // Built after unlocking: stamping an event calls out to the clock and the app-info provider.
        batch.push_back(factory_.make({
            .severity = DiagnosticsSeverity::warning,
            .subsystem = "diagnostics",
            .event = "local_buffer_overflow",
            .message = "Diagnostics buffer overflowed; oldest events dropped.",
            .metadata = {{"dropped_event_count", std::to_string(dropped)}},
        }));
    }
    batch.insert(batch.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    return batch;
}

void DiagnosticsBuffer::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
}

}  // namespace harlune
