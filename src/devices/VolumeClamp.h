#pragma once

#include <algorithm>

namespace harlune {

// A volume scalar held to 0...1: 0 or less becomes 0, above 1 becomes 1.
template <class T>
T clampedVolume(T volume) {
    return volume <= T(0) ? T(0) : std::min(volume, T(1));
}

}  // namespace harlune
