#pragma once

#include <atomic>
#include <chrono>

namespace harlune::platform {

using WallTime = std::chrono::system_clock::time_point;

// The calendar clock, injected wherever a date is stamped so that tests can set it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual WallTime now() const = 0;

    // The process-wide system clock.
    static WallClock& system();
};

class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(WallTime start = WallTime{}) : now_(start.time_since_epoch().count()) {}

    WallTime now() const override { return WallTime(WallTime::duration(now_.load())); }
    void set(WallTime time) { now_.store(time.time_since_epoch().count()); }
    void advance(WallTime::duration delta) { now_.fetch_add(delta.count()); }

private:
    std::atomic<WallTime::rep> now_;
};

}  // namespace harlune::platform
