#pragma once

#include <algorithm>

namespace harlune {

// A volume scalar held to 0...1: 0 or less becomes 0, above 1 becomes 1, and a value that is not a
// number becomes 0 rather than reaching a device.
template <class T>
T clampedVolume(T volume) {
    return volume > T(0) ? std::min(volume, T(1)) : T(0);
}

}  // namespace harlune
