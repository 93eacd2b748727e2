/*
 * Supplies the real calendar time through one shared object, built on the first call of system().
 */
#include "platform/dispatch/WallClock.h"

namespace harlune::platform {

namespace {
class SystemWallClock final : public WallClock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

WallClock& WallClock::system() {
    static SystemWallClock clock;
    return clock;
}

}  // namespace harlune::platform
