#pragma once

#include "platform/dispatch/ManualLoop.h"
#include "platform/dispatch/WallClock.h"

namespace harlune::platform {

// For driving the simulated audio system in manual mode: the date clock of a main queue on virtual
// time, so that grace periods, retry times and probe intervals pass exactly as the loop advances.
// It starts at the real date, so that anything stamped with the system clock in the same instant
// lands next to it.
class LoopWallClock final : public WallClock {
public:
    explicit LoopWallClock(const ManualLoop& loop);

    WallTime now() const override;

private:
    const ManualLoop& loop_;
    const WallTime origin_;
    const TimePoint start_;
};

}  // namespace harlune::platform
