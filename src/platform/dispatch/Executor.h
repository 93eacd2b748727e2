#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/dispatch/BootClock.h"

namespace harlune::platform {

using MonotonicClock = BootClock;
using TimePoint = MonotonicClock::time_point;
using Duration = MonotonicClock::duration;
using Work = std::function<void()>;

// Handle to scheduled work. Cancelling stops work that has not started yet (and every later run of
// a repeating timer); cancelling after the work ran does nothing. Dropping the handle cancels nothing.
class TimerHandle {
public:
    struct State {
        std::atomic<bool> cancelled{false};
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void cancel() const;
    // False for a default-constructed handle and after cancel().
    bool isActive() const;

private:
    std::shared_ptr<State> state_;
};

// A serial queue of work with timers and a monotonic clock: the main queue of the application
// (on Qt's event loop), the diagnostics queue (ThreadLoop), or virtual time in tests (ManualLoop).
// post, after and every may be called from any thread; work runs one item at a time.
class Executor {
public:
    virtual ~Executor() = default;

    virtual TimePoint now() const = 0;

    void post(Work work);
    TimerHandle after(Duration delay, Work work);
    // Runs `work` every `interval`, the first time one interval from now, until cancelled.
    TimerHandle every(Duration interval, Work work);

protected:
    // Runs `work` at `due` (in due-time, then submission order) unless `state` is cancelled by then.
    virtual void schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) = 0;
};

// Seconds as a Duration, for the timing constants that the mixer states in seconds.
constexpr Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

}  // namespace harlune::platform
