#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/Executor.h"

namespace harlune::platform {
class AudioSystem;
}

namespace harlune {

// Destroys the process taps the pipeline no longer uses. A tap Core Audio refuses to destroy is
// kept pending and retried after 0.25 s, 1 s, 5 s, then every 30 s until it goes; every refusal logs
// "tap_cleanup_failed". One instance serves the whole run: whoever composes the engine creates it
// and hands the same instance to everything that gives up taps. Main thread only.
class ProcessTapCleanup final : public std::enable_shared_from_this<ProcessTapCleanup> {
public:
    using DestroyTap = std::function<platform::OSStatus(platform::AudioObjectID tap)>;

    // `mainQueue` must outlive the instance.
    static std::shared_ptr<ProcessTapCleanup> create(DestroyTap destroyTap, platform::Executor& mainQueue);
    // Destroys through the audio system's own call; `system` must outlive the instance.
    static std::shared_ptr<ProcessTapCleanup> live(platform::AudioSystem& system, platform::Executor& mainQueue);

    // Destroys the tap now (tap 0: nothing); on refusal keeps it pending and retries.
    void destroy(platform::AudioObjectID tap);
    // Arms the next retry while taps are pending and none is armed; with nothing pending, cancels.
    void scheduleRetry();
    // Cancels an armed retry and starts the back-off again; a stale retry that still runs does nothing.
    void cancelRetry();
    // After the audio service restarted: the old taps no longer exist, so forget them all and cancel
    // the retry, without calling Core Audio.
    void forgetAllPending();

    const std::set<platform::AudioObjectID>& pending() const { return pending_; }
    bool isRetryScheduled() const { return retry_.has_value(); }

private:
    ProcessTapCleanup(DestroyTap destroyTap, platform::Executor& mainQueue);

    // Destroys one tap, updating `pending_` and logging a refusal.
    void attemptDestroy(platform::AudioObjectID tap);
    void runRetry(std::uint64_t generation);

    const DestroyTap destroyTap_;
    platform::Executor& mainQueue_;
    std::set<platform::AudioObjectID> pending_;
    std::optional<platform::TimerHandle> retry_;
    int attempt_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace harlune
