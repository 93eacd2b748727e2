/*
 * Replays queued work against a clock that moves only inside advance, which takes items out one at
 * a time, so work queued by a running item can still join the same pass.
 */
#include "platform/dispatch/ManualLoop.h"

namespace harlune::platform {

TimePoint ManualLoop::now() const {
    return TimePoint(Duration(now_.load()));
}

void ManualLoop::schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) {
    std::lock_guard lock(mutex_);
    queue_.push(due, std::move(work), std::move(state));
}

std::size_t ManualLoop::advance(Duration delta) {
    const TimePoint target = now() + delta;
    std::size_t ran = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        auto next = queue_.popDue(target);
        if (!next) break;
        // An item already overdue runs at the present time; the clock never steps back to it.
        if (next->first > now()) now_.store(next->first.time_since_epoch().count());
        // Work may call schedule, which takes this same mutex and would deadlock if it were still
        // held.
        lock.unlock();
        next->second.work();
        ++ran;
    }
    // Covers the stretch after the last item: from 0, with items due at 3 and 5 and a delta of 10,
    // the clock goes 3, 5, 10.
    now_.store(target.time_since_epoch().count());
    return ran;
}

std::size_t ManualLoop::runUntilIdle() {
    return advance(Duration::zero());
}

std::size_t ManualLoop::pendingCount() {
    std::lock_guard lock(mutex_);
    return queue_.pendingCount();
}

}  // namespace harlune::platform
