#pragma once

#include <chrono>
#include <cstdint>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Published.h"

namespace harlune::ui {

// The meter clock: tickCount goes up by one every 33 ms on the main queue, only while somebody is
// subscribed, so no meter redraws while the panel is hidden. Main thread only.
class VUMeterTick {
public:
    static constexpr platform::Duration interval = std::chrono::milliseconds(33);

    // The single clock of the application, on the main queue.
    static VUMeterTick& shared();

    // Tests make their own on virtual time.
    explicit VUMeterTick(platform::Executor& mainQueue);
    ~VUMeterTick();

    VUMeterTick(const VUMeterTick&) = delete;
    VUMeterTick& operator=(const VUMeterTick&) = delete;

    // Observed by the meters; its value means nothing beyond "changed". Wraps to 0 after the
    // largest value and is never reset.
    platform::Published<std::uint64_t> tickCount{0};

    void subscribe();
    // Does nothing when nobody is subscribed.
    void unsubscribe();

    int subscribers() const { return subscribers_; }
    bool isRunning() const { return timer_.isActive(); }

private:
    void startTimer();
    void stopTimer();

    platform::Executor& mainQueue_;
    platform::TimerHandle timer_;
    int subscribers_ = 0;
};

}  // namespace harlune::ui
