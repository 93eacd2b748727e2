/*
 * Tries to destroy a tap at once and keeps refused ones in a map that a single timer works
 * through. Each pass ends in scheduleRetry, which arms the next timer or, with nothing left,
 * resets the back-off. The generation number ties a timer to the schedule that armed it, so a
 * callback from a cancelled one is ignored.
 */
#include "audio/ProcessTapCleanup.h"

#include <utility>

#include "audio/hal/CleanupRetry.h"
#include "audio/hal/Decimal.h"
#include "audio/hal/ProcessTapHelpers.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "platform/coreaudio/AudioSystem.h"

namespace harlune {

using platform::AudioObjectID;
using platform::OSStatus;

std::shared_ptr<ProcessTapCleanup> ProcessTapCleanup::create(DestroyTap destroyTap, TapUID tapUID,
                                                             platform::Executor& mainQueue) {
    // The constructor is private, out of make_shared's reach; shared ownership is needed for
    // weak_from_this.
    return std::shared_ptr<ProcessTapCleanup>(
        new ProcessTapCleanup(std::move(destroyTap), std::move(tapUID), mainQueue));
}

std::shared_ptr<ProcessTapCleanup> ProcessTapCleanup::live(platform::AudioSystem& system,
                                                           platform::Executor& mainQueue) {
    return create([&system](AudioObjectID tap) { return system.destroyProcessTap(tap); },
                  [&system](AudioObjectID tap) { return copyTapUID(system, tap); }, mainQueue);
}

ProcessTapCleanup::ProcessTapCleanup(DestroyTap destroyTap, TapUID tapUID, platform::Executor& mainQueue)
    : destroyTap_(std::move(destroyTap)), tapUID_(std::move(tapUID)), mainQueue_(mainQueue) {}

std::set<AudioObjectID> ProcessTapCleanup::pending() const {
    std::set<AudioObjectID> taps;
    for (const auto& [tap, uid] : pending_) taps.insert(tap);
    return taps;
}

void ProcessTapCleanup::destroy(AudioObjectID tap) {
    if (tap == platform::unknownObject) return;
    attemptDestroy(tap);
    scheduleRetry();
}

void ProcessTapCleanup::attemptDestroy(AudioObjectID tap) {
    const OSStatus status = destroyTap_(tap);
    if (isReleasedStatus(status)) {
        pending_.erase(tap);
        return;
    }
    // Later refusals keep the first UID, even an empty one, because abandonAll compares against
    // it.
    if (!pending_.contains(tap)) pending_.emplace(tap, tapUID_(tap));
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::error,
        .subsystem = "audio",
        .event = "tap_cleanup_failed",
        .message = "Core Audio tap cleanup failed; retrying.",
        .metadata = {{"tap_id", decimal(tap)}, {"status", decimal(status)}},
    });
}

void ProcessTapCleanup::scheduleRetry() {
    if (pending_.empty()) {
        cancelRetry();
        return;
    }
    // A tap refused while a timer is armed waits for that same timer.
    if (retry_) return;
    const platform::Duration delay = nextCleanupRetryDelay(attempt_);
    // The weak pointer keeps a waiting timer from extending this object's life.
    retry_ = mainQueue_.after(delay, [weak = weak_from_this(), generation = generation_] {
        if (auto self = weak.lock()) self->runRetry(generation);
    });
}

void ProcessTapCleanup::runRetry(std::uint64_t generation) {
    if (generation != generation_) return;
    // Cleared first, or scheduleRetry would take the fired timer for an armed one.
    retry_.reset();
    // pending() returns a copy, so attemptDestroy can erase from the map during the loop.
    for (AudioObjectID tap : pending()) attemptDestroy(tap);
    scheduleRetry();
}

void ProcessTapCleanup::cancelRetry() {
    if (retry_) retry_->cancel();
    retry_.reset();
    attempt_ = 0;
    ++generation_;
}

void ProcessTapCleanup::abandonAll() {
    cancelRetry();
    // A tap refused with UID "A" stays only if its ID still answers "A"; "B", no answer, or no UID
    // recorded at the refusal drops it without a destroy call.
    std::erase_if(pending_, [this](const auto& entry) {
        const auto& [tap, uid] = entry;
        return !uid || tapUID_(tap) != uid;
    });
    for (AudioObjectID tap : pending()) attemptDestroy(tap);
    scheduleRetry();
}

}  // namespace harlune
