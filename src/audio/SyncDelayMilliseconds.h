#pragma once

#include <algorithm>
#include <cmath>

namespace harlune {

// The longest sync delay a device can be given.
inline constexpr double maximumSyncDelayMilliseconds = 500.0;

// A sync delay as the mixer keeps, stores and shows it: whole milliseconds (halves away from zero)
// within 0...500; a value that is not finite is no delay.
inline double wholeSyncDelayMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return 0.0;
    const double whole = std::round(milliseconds);  // halves away from zero
    return whole > 0.0 ? std::min(whole, maximumSyncDelayMilliseconds) : 0.0;
}

}  // namespace harlune
