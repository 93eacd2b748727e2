/*
 * Keeps work in a map keyed by due time and a running number, so the first entry is the next to
 * run. Cancelling only sets a flag in the shared state; the entry stays until popDue reaches it or
 * nextDue or pendingCount sweeps the map.
 */
#include "platform/dispatch/TimerQueue.h"

namespace harlune::platform {

// `state` must not be null, as its flag is later read unchecked.
void TimerQueue::push(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) {
    // Without the number, a second item due at the same time would have an equal key and emplace
    // would discard it.
    items_.emplace(std::make_pair(due, nextSequence_++), Item{std::move(work), std::move(state)});
}

void TimerQueue::dropCancelled() {
    for (auto it = items_.begin(); it != items_.end();) {
        it = it->second.state->cancelled.load() ? items_.erase(it) : std::next(it);
    }
}

std::optional<std::pair<TimePoint, TimerQueue::Item>> TimerQueue::popDue(TimePoint limit) {
    while (!items_.empty()) {
        auto first = items_.begin();
        if (first->first.first > limit) return std::nullopt;
        // Extracted before the flag is tested, so a cancelled item is gone too when the loop moves
        // on.
        auto node = items_.extract(first);
        if (node.mapped().state->cancelled.load()) continue;
        return std::make_pair(node.key().first, std::move(node.mapped()));
    }
    return std::nullopt;
}

std::optional<TimePoint> TimerQueue::nextDue() {
    dropCancelled();
    if (items_.empty()) return std::nullopt;
    return items_.begin()->first.first;
}

std::size_t TimerQueue::pendingCount() {
    dropCancelled();
    return items_.size();
}

void TimerQueue::clear() {
    items_.clear();
}

}  // namespace harlune::platform
