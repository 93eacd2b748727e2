#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/AudioPropertyListenerAPI.h"
#include "audio/hal/AudioSessionHardware.h"
#include "pipeline/ProcessAttribution.h"
#include "platform/dispatch/WallClock.h"

namespace harlune::platform {
class AudioSystem;
class Executor;
class Workspace;
}  // namespace harlune::platform

namespace harlune {

class ProcessTapCleanup;

// The session pipeline's whole view of the audio system and of the clock: plain operations the
// pipeline calls instead of the system, and its listener calls, copied freely. The live record
// runs them on the audio system; a record made of other operations runs the pipeline without it.
// Reads fail soft to the neutral value each field names; only the two tap creations throw. Main
// thread.
struct AudioPipelineHardware {
    struct Tap {
        std::uint32_t id = 0;
        std::string uid{};  // empty when the tap's UID could not be read
        bool operator==(const Tap&) const = default;
    };

    // The current process objects; empty when the read fails. Read once per build or refresh.
    std::function<std::vector<std::uint32_t>()> processIDs;
    // The process ID of a process object; 0 when it cannot be read.
    std::function<std::int32_t(std::uint32_t process)> pid;
    // Its bundle identifier; empty when it cannot be read.
    std::function<std::string(std::uint32_t process)> bundleID;
    // Whether it is running output now; false when it cannot be read.
    std::function<bool(std::uint32_t process)> isOutputting;
    // The running applications, in launch order; asked at most once per build or refresh.
    std::function<std::shared_ptr<const std::vector<platform::RunningApplication>>()> runningApplications;
    // The pid of the process responsible for a helper process (its application); the pid itself
    // when there is none. Empty where the platform has no such query.
    ProcessAttribution::ResponsiblePIDQuery responsiblePID;
    // A muted stereo mixdown tap of exactly these processes, named `name`. Throws AudioMixerError:
    // permissionDenied on '!hog', tapCreationFailed with the status otherwise.
    std::function<Tap(const std::vector<std::uint32_t>& processes, const std::string& name)> createTap;
    // A muted tap of everything played to the virtual output device except `excluded`; throws as
    // createTap.
    std::function<Tap(const std::vector<std::uint32_t>& excluded, const std::string& name)> createResidualTap;
    // 0 when the tap now excludes exactly `excluded`; any other status is a failure.
    std::function<std::int32_t(std::uint32_t tap, const std::vector<std::uint32_t>& excluded)> updateExclusions;
    // A tap's UID; none when no tap answers to the ID.
    std::function<std::optional<std::string>(std::uint32_t tap)> tapUID;
    // Rewrites a live tap's description: '!hog' means the capture permission is missing.
    std::function<std::int32_t(std::uint32_t tap)> probeTap;
    // A throw-away tap on one process, given up to the pipeline's tap clean-up: 0 granted, '!hog'
    // missing, anything else cannot tell.
    std::function<std::int32_t(std::uint32_t process, ProcessTapCleanup& cleanup)> probeProcess;
    // Handed unchanged to every session the pipeline creates.
    AudioSessionHardware session;
    // The engine's one clock: activity stamps, grace periods, re-probe and retry times.
    std::function<platform::WallTime()> now;
    // False: the pipeline installs no process listeners and no refresh timer.
    bool automaticScheduling = true;
    // Removes aggregate devices an earlier run left behind.
    std::function<void()> destroyOrphans;
    // Registers and removes the process-list and process-activity listeners (those are installed
    // only with automatic scheduling).
    AudioPropertyListenerAPI listeners;

    // The record on the audio system, its listener calls included. Responsible processes come from
    // the audio system, running applications from `workspace`; listener handlers run on
    // `mainQueue`. Everything given must outlive every copy.
    static AudioPipelineHardware live(platform::AudioSystem& audio, const platform::Workspace& workspace,
                                      platform::Executor& mainQueue, const platform::WallClock& clock);

    // The name of the first operation the record lacks, its session record's and its listener calls
    // included; none when it is complete.
    const char* missingOperation() const;
};

// Destroys every aggregate device whose UID contains the sessions' aggregate UID prefix anywhere;
// logs "orphan_aggregates_cleared" with the count when at least one went. A device whose UID
// cannot be read is skipped; one that refuses to go stays until the next start.
void clearOrphanAggregates(platform::AudioSystem& audio);

}  // namespace harlune
