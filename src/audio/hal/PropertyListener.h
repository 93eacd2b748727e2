#pragma once

#include <functional>
#include <span>

#include "audio/hal/AudioPropertyListenerAPI.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/Executor.h"

namespace harlune {

// Receives the addresses that changed, in the order Core Audio reported them. Runs on the main queue.
using PropertyListenerHandler = std::function<void(std::span<const platform::AudioPropertyAddress> addresses)>;

// Stops a listener. Idempotent: the first call deactivates it (no handler runs afterwards, even for
// a change Core Audio reported before) and starts its removal; later calls, and calls of copies, do
// nothing. Main thread.
using PropertyListenerCancel = std::function<void()>;

// The one way the program listens to a Core Audio property. `handler` runs on `mainQueue`, never on
// Core Audio's thread. A removal Core Audio refuses is retried after 0.25 s, 1 s, 5 s, then every
// 30 s, each refusal written to the console; meanwhile late calls are dropped. A registration that
// fails is written to the console and gives a cancel action that does nothing. `mainQueue` must
// outlive the listener and its removal. Main thread.
PropertyListenerCancel addPropertyListener(const AudioPropertyListenerAPI& api, platform::Executor& mainQueue,
                                           platform::AudioObjectID object, platform::AudioPropertyAddress address,
                                           PropertyListenerHandler handler);

}  // namespace harlune
