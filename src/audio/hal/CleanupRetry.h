#pragma once

#include <algorithm>
#include <array>

#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/Executor.h"

namespace harlune {

// The back-off of every clean-up that Core Audio may refuse (listener removal, tap destruction,
// session teardown): 0.25 s, 1 s, 5 s, then every 30 s. Each mechanism keeps its own attempt index.
inline constexpr std::array<platform::Duration, 4> cleanupRetryDelays{
    platform::seconds(0.25), platform::seconds(1), platform::seconds(5), platform::seconds(30)};

// The delay for `attempt` (0 to 3), advancing it; it stops at the last entry.
inline platform::Duration nextCleanupRetryDelay(int& attempt) {
    const int last = int(cleanupRetryDelays.size()) - 1;
    const platform::Duration delay = cleanupRetryDelays[std::size_t(std::clamp(attempt, 0, last))];
    attempt = std::min(attempt + 1, last);
    return delay;
}

// A destroy or removal is done on success, and when the object no longer exists ('!dev', '!obj'):
// destroying an object also removes its listeners, taps and IOProcs.
constexpr bool isReleasedStatus(platform::OSStatus status) {
    return status == platform::status::ok || status == platform::status::badDevice ||
           status == platform::status::badObject;
}

}  // namespace harlune
