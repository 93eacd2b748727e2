#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Executor.h"

namespace harlune {

class AudioSessionPipeline;
class MixerPreferencesStore;

// Collects the sync delay of each output device while its slider is dragged and hands the whole
// set to one commit 0.15 s after the last edit, so the stored document and the live sessions change
// once per pause rather than once per slider step. Main thread only: the commit runs on the main
// queue. A flush, or a newer edit, makes a commit that was already on its way do nothing.
class DeviceSyncDelayCommitter : public std::enable_shared_from_this<DeviceSyncDelayCommitter> {
public:
    // Milliseconds by device UID.
    using Delays = std::map<std::string, double>;
    using Commit = std::function<void(const Delays& delays)>;

    static constexpr platform::Duration commitDelay = platform::seconds(0.15);

    // `mainQueue` must outlive the committer.
    static std::shared_ptr<DeviceSyncDelayCommitter> create(Commit commit, platform::Executor& mainQueue);

    DeviceSyncDelayCommitter(const DeviceSyncDelayCommitter&) = delete;
    DeviceSyncDelayCommitter& operator=(const DeviceSyncDelayCommitter&) = delete;

    // Keeps the device's latest delay and waits commitDelay again.
    void schedule(const std::string& uid, double milliseconds);
    // Commits what is pending at once; with nothing pending, commits nothing.
    void flush();
    // The delays not committed yet, so that what is shown can include them.
    const Delays& pending() const { return pending_; }

private:
    DeviceSyncDelayCommitter(Commit commit, platform::Executor& mainQueue);

    const Commit commit_;
    platform::Executor& mainQueue_;
    Delays pending_;
    platform::TimerHandle workItem_;
    // Raised by every schedule and flush; a commit runs only while it still holds its value.
    std::uint64_t generation_ = 0;
};

// The mixer's commit: each delay, in whole milliseconds (halves away from zero) within 0...500 and
// 0 when not finite, is stored in the preferences document under its UID
// as given (0 removes the entry) and the document is written after every entry (unless it came
// from a newer program); after the last entry the pipeline gives every session the delays of its
// current outputs, also when nothing was written.
void commitSyncDelays(const DeviceSyncDelayCommitter::Delays& delays, MixerPreferencesStore& preferencesStore,
                      AudioSessionPipeline& pipeline);

}  // namespace harlune
