/*
 * Keeps one flag per thread. A scope restores the value it found, so an inner scope's end leaves
 * the outer one in force.
 */
#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::platform {

namespace {
thread_local bool realtime = false;
}

bool isRealtimeThread() noexcept {
    return realtime;
}

RealtimeThreadScope::RealtimeThreadScope() noexcept : previous_(realtime) {
    realtime = true;
}

RealtimeThreadScope::~RealtimeThreadScope() {
    realtime = previous_;
}

}  // namespace harlune::platform
