#pragma once

#include <chrono>

namespace harlune::platform {

// The clock of timers and elapsed times: monotonic, and unlike the steady clock it keeps counting
// while the machine sleeps (CLOCK_BOOTTIME), so that a delay of 4 s is over after a night asleep.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}  // namespace harlune::platform
