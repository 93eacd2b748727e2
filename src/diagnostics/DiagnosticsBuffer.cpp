#include "diagnostics/DiagnosticsBuffer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace harlune {

DiagnosticsBuffer::DiagnosticsBuffer(DiagnosticsEventFactory factory) : factory_(std::move(factory)) {
    events_.reserve(maxPendingEvents);
}

void DiagnosticsBuffer::append(DiagnosticsEvent event) {
    // Whatever `boxed` holds when the lock is released (this event once closed, or the one it
    // pushed out) is destroyed after the release.
    auto boxed = std::make_unique<DiagnosticsEvent>(std::move(event));
    std::lock_guard guard(lock_);
    if (closed_) return;
    if (events_.size() < maxPendingEvents) {
        events_.push_back(std::move(boxed));
        return;
    }
    // Full: the new event takes the oldest one's place.
    std::swap(events_[oldest_], boxed);
    oldest_ = (oldest_ + 1) % maxPendingEvents;
    ++droppedSinceLastDrain_;
}

std::vector<DiagnosticsEvent> DiagnosticsBuffer::drain() {
    // The next list is reserved before locking, so the time under the lock stays constant and
    // appends never grow the list.
    std::vector<std::unique_ptr<DiagnosticsEvent>> taken;
    taken.reserve(maxPendingEvents);
    std::size_t oldest = 0;
    std::size_t dropped = 0;
    {
        std::lock_guard guard(lock_);
        if (events_.empty() && droppedSinceLastDrain_ == 0) return {};
        taken.swap(events_);
        oldest = std::exchange(oldest_, 0);
        dropped = std::exchange(droppedSinceLastDrain_, 0);
    }
    std::rotate(taken.begin(), taken.begin() + std::ptrdiff_t(oldest), taken.end());
    std::vector<DiagnosticsEvent> events;
    events.reserve(taken.size() + 1);
    if (dropped > 0) {
        // Built after unlocking: stamping an event calls out to the clock.
        events.push_back(factory_.make({
            .severity = DiagnosticsSeverity::warning,
            .subsystem = "diagnostics",
            .event = "local_buffer_overflow",
            .message = "Diagnostics buffer overflowed; oldest events dropped.",
            .metadata = {{"dropped_event_count", std::to_string(dropped)}},
        }));
    }
    for (auto& event : taken) events.push_back(std::move(*event));
    return events;
}

void DiagnosticsBuffer::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
}

}  // namespace harlune
