/*
 * Adds the loop time passed since construction to a system date read just once, so later system
 * clock changes don't show.
 */
#include "platform/coreaudio/LoopWallClock.h"

namespace harlune::platform {

LoopWallClock::LoopWallClock(const ManualLoop& loop)
    : loop_(loop), origin_(WallClock::system().now()), start_(loop.now()) {}

WallTime LoopWallClock::now() const {
    return origin_ + std::chrono::duration_cast<WallTime::duration>(loop_.now() - start_);
}

}  // namespace harlune::platform
