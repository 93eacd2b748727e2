#include "platform/dispatch/BootClock.h"

#include <time.h>

namespace harlune::platform {

BootClock::time_point BootClock::now() noexcept {
    timespec now{};
    // Linux has had this clock since 2.6.39; the call cannot fail with a valid clock and buffer.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace harlune::platform
