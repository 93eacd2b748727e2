#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TimerQueue.h"

namespace harlune::platform {

// Virtual time for tests: nothing runs until the test advances the clock. Work may be posted from
// any thread; it runs on the thread that calls advance or runUntilIdle.
class ManualLoop final : public Executor {
public:
    TimePoint now() const override;

    // Moves time forward by `delta`, running every item that falls due on the way in due-time, then
    // submission order, with the clock set to each item's due time while it runs. Work scheduled
    // while advancing runs too when it falls due within the window. Returns how many items ran.
    std::size_t advance(Duration delta);
    // Runs the work that is due now, including work it posts for now, without moving the clock.
    std::size_t runUntilIdle();
    // Scheduled items not yet run or cancelled (a repeating timer counts once).
    std::size_t pendingCount();

protected:
    void schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) override;

private:
    std::atomic<Duration::rep> now_{0};
    std::mutex mutex_;
    TimerQueue queue_;
};

}  // namespace harlune::platform
