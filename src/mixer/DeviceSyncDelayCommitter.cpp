/*
 * Slider edits gather in a map keyed by device UID until a timer or a direct flush() hands the
 * whole map to the commit callback. schedule() restarts the timer on each edit, and both paths end
 * in flush(). commitSyncDelays() then writes the delays to the preferences before the pipeline
 * applies them.
 */
#include "mixer/DeviceSyncDelayCommitter.h"

#include "audio/SyncDelayMilliseconds.h"
#include "pipeline/AudioSessionPipeline.h"
#include "preferences/MixerPreferencesStore.h"

namespace harlune {

std::shared_ptr<DeviceSyncDelayCommitter> DeviceSyncDelayCommitter::create(Commit commit,
                                                                           platform::Executor& mainQueue) {
    // The constructor is private, which std::make_shared could not reach; shared ownership is what
    // lets schedule() use weak_from_this().
    return std::shared_ptr<DeviceSyncDelayCommitter>(new DeviceSyncDelayCommitter(std::move(commit), mainQueue));
}

DeviceSyncDelayCommitter::DeviceSyncDelayCommitter(Commit commit, platform::Executor& mainQueue)
    : commit_(std::move(commit)), mainQueue_(mainQueue) {}

void DeviceSyncDelayCommitter::schedule(const std::string& uid, double milliseconds) {
    pending_.insert_or_assign(uid, milliseconds);
    workItem_.cancel();
    const auto generation = ++generation_;
    // The weak pointer keeps a waiting timer from extending the committer's life.
    workItem_ = mainQueue_.after(commitDelay, [weak = weak_from_this(), generation] {
        auto committer = weak.lock();
        if (committer && committer->generation_ == generation) committer->flush();
    });
}

void DeviceSyncDelayCommitter::flush() {
    workItem_.cancel();
    workItem_ = {};
    ++generation_;
    if (pending_.empty()) return;
    // pending_ is emptied before the callback runs, so a schedule() made inside it starts a new
    // set.
    commit_(std::exchange(pending_, {}));
}

void commitSyncDelays(const DeviceSyncDelayCommitter::Delays& delays, MixerPreferencesStore& preferencesStore,
                      AudioSessionPipeline& pipeline) {
    auto& stored = preferencesStore.envelope.deviceSyncDelays;
    for (const auto& [uid, milliseconds] : delays) {
        // For example, 12.5 is stored as 13 and 620 as 500, while 0.4 rounds to 0 and erases the
        // entry.
        if (const double whole = wholeSyncDelayMilliseconds(milliseconds); whole > 0) {
            stored.insert_or_assign(uid, whole);
        } else {
            stored.erase(uid);
        }
        // Written entry by entry, so the stored document always holds every delay applied so far;
        // persist() writes nothing while the stored document is a newer program's.
        preferencesStore.persist();
    }
    pipeline.reapplySyncDelays();
}

}  // namespace harlune
