#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>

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
//
// A refused tap's UID is read once, at its first refusal: after an audio service restart, that UID
// tells a tap of the new service (made before the restart was heard) from an ID that no longer
// names it.
class ProcessTapCleanup final : public std::enable_shared_from_this<ProcessTapCleanup> {
public:
    using DestroyTap = std::function<platform::OSStatus(platform::AudioObjectID tap)>;
    // A tap's UID; none when no tap answers to the ID.
    using TapUID = std::function<std::optional<std::string>(platform::AudioObjectID tap)>;

    // `mainQueue` must outlive the instance.
    static std::shared_ptr<ProcessTapCleanup> create(DestroyTap destroyTap, TapUID tapUID,
                                                     platform::Executor& mainQueue);
    // Destroys through the audio system's own call; `system` must outlive the instance.
    static std::shared_ptr<ProcessTapCleanup> live(platform::AudioSystem& system, platform::Executor& mainQueue);

    // Destroys the tap now (tap 0: nothing); on refusal keeps it pending and retries.
    void destroy(platform::AudioObjectID tap);
    // Arms the next retry while taps are pending and none is armed; with nothing pending, cancels.
    void scheduleRetry();
    // Cancels an armed retry and starts the back-off again; a stale retry that still runs does nothing.
    void cancelRetry();
    // After the audio service restarted: a pending tap that still answers with the UID it had at
    // its refusal was made on the new service, and is destroyed now (and retried as usual, the
    // back-off started over); the others no longer exist and are forgotten. The UID read is the
    // only call made on an old ID, which may name another object now.
    void abandonAll();

    std::set<platform::AudioObjectID> pending() const;
    bool isRetryScheduled() const { return retry_.has_value(); }

private:
    ProcessTapCleanup(DestroyTap destroyTap, TapUID tapUID, platform::Executor& mainQueue);

    // Destroys one tap, updating `pending_` and logging a refusal.
    void attemptDestroy(platform::AudioObjectID tap);
    void runRetry(std::uint64_t generation);

    const DestroyTap destroyTap_;
    const TapUID tapUID_;
    platform::Executor& mainQueue_;
    // Each pending tap with the UID it answered with at its first refusal.
    std::map<platform::AudioObjectID, std::optional<std::string>> pending_;
    std::optional<platform::TimerHandle> retry_;
    int attempt_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace harlune
