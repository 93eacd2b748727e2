#include "platform/dispatch/Executor.h"

namespace harlune::platform {

void TimerHandle::cancel() const {
    if (state_) state_->cancelled.store(true);
}

bool TimerHandle::isActive() const {
    return state_ && !state_->cancelled.load();
}

void Executor::post(Work work) {
    schedule(now(), std::move(work), std::make_shared<TimerHandle::State>());
}

TimerHandle Executor::after(Duration delay, Work work) {
    auto state = std::make_shared<TimerHandle::State>();
    schedule(now() + delay, std::move(work), state);
    return TimerHandle(state);
}

namespace {

// Re-arms itself after each run; the queued copy is the only owner, so a cancelled timer is freed
// as soon as the queue drops it. Each run is due one interval after the previous one was due, not
// after it ran, so the time the work and the queue take does not add up over the runs; a timer
// that fell a whole interval behind starts counting again from now instead of running in a burst.
struct RepeatingTimer : std::enable_shared_from_this<RepeatingTimer> {
    using Scheduler = std::function<void(TimePoint, Work)>;

    Executor& executor;
    Duration interval;
    Work work;
    std::shared_ptr<TimerHandle::State> state;
    Scheduler scheduleNext;
    TimePoint due;

    RepeatingTimer(Executor& e, Duration i, Work w, std::shared_ptr<TimerHandle::State> s, Scheduler next)
        : executor(e), interval(i), work(std::move(w)), state(std::move(s)), scheduleNext(std::move(next)),
          due(e.now()) {}

    void arm() {
        due += interval;
        if (const auto now = executor.now(); due <= now) due = now + interval;
        scheduleNext(due, [self = shared_from_this()] { self->fire(); });
    }

    void fire() {
        if (state->cancelled.load()) return;
        work();
        if (!state->cancelled.load()) arm();
    }
};

}  // namespace

TimerHandle Executor::every(Duration interval, Work work) {
    auto state = std::make_shared<TimerHandle::State>();
    auto timer = std::make_shared<RepeatingTimer>(*this, interval, std::move(work), state,
                                                  [this, state](TimePoint due, Work next) {
                                                      schedule(due, std::move(next), state);
                                                  });
    timer->arm();
    return TimerHandle(state);
}

}  // namespace harlune::platform
