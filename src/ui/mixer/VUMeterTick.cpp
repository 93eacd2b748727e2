/*
 * Runs one repeating timer for all subscribers: the first subscribe() starts it, the last
 * unsubscribe() cancels it.
 */
#include "ui/mixer/VUMeterTick.h"

#include "ui/design/QtEventLoopExecutor.h"

namespace harlune::ui {

VUMeterTick& VUMeterTick::shared() {
    // Never deleted, so its destructor does not run at exit.
    static auto* clock = new VUMeterTick(QtEventLoopExecutor::main());
    return *clock;
}

VUMeterTick::VUMeterTick(platform::Executor& mainQueue) : mainQueue_(mainQueue) {}

VUMeterTick::~VUMeterTick() {
    stopTimer();
}

void VUMeterTick::subscribe() {
    ++subscribers_;
    if (subscribers_ == 1) startTimer();
}

void VUMeterTick::unsubscribe() {
    // An unmatched call would otherwise leave -1, and the next subscribe() would reach 0, not 1,
    // and start no timer.
    if (subscribers_ < 1) return;
    --subscribers_;
    if (subscribers_ == 0) stopTimer();
}

void VUMeterTick::startTimer() {
    // The destructor cancels the timer, so the tick never outlives the clock.
    timer_ = mainQueue_.every(interval, [this] { tickCount.set(tickCount.value() + 1); });
}

void VUMeterTick::stopTimer() {
    timer_.cancel();
    timer_ = platform::TimerHandle();
}

}  // namespace harlune::ui
