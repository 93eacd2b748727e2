#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {
class AudioSystem;
}

// The thin layer over Core Audio's process taps. Every helper answers a status and never throws or
// logs; Core Audio's own statuses pass through unchanged. Their own statuses: '!obj' when no place
// for the new tap's ID is given, 'nope' when there is nothing to tap. Out-parameters are written
// only on success. Main thread.
namespace harlune {

class ProcessTapCleanup;

// A stereo mixdown tap of exactly `processes`. Muted: the processes are heard only through the tap.
// `outUID`, when given, receives the new tap's UID (none when it cannot be read).
platform::OSStatus createMixdownTap(platform::AudioSystem& system, std::span<const platform::AudioObjectID> processes,
                                    const std::string& name, bool muted, platform::AudioObjectID* outTap,
                                    std::optional<std::string>* outUID = nullptr);

// A stereo tap of output stream `streamIndex` of the device `deviceUID`, leaving out `excluded`.
platform::OSStatus createGlobalExcludingTap(platform::AudioSystem& system,
                                            std::span<const platform::AudioObjectID> excluded,
                                            const std::string& deviceUID, int streamIndex, const std::string& name,
                                            bool muted, platform::AudioObjectID* outTap,
                                            std::optional<std::string>* outUID = nullptr);

// The tap's UID ('tuid'), or none.
std::optional<std::string> copyTapUID(platform::AudioSystem& system, platform::AudioObjectID tap);

// Replaces the tap's process list with `processes` as an exclusion list.
platform::OSStatus setTapProcesses(platform::AudioSystem& system, platform::AudioObjectID tap,
                                   std::span<const platform::AudioObjectID> processes);

// Reads the tap's description and writes it back unchanged. Core Audio refuses the write with '!hog'
// when the capture permission is missing, so this checks the permission on a live tap.
platform::OSStatus reapplyTapDescription(platform::AudioSystem& system, platform::AudioObjectID tap);

// Creates an unmuted throw-away tap on one process, reapplies its description and destroys it
// through `cleanup`, which keeps retrying if Core Audio refuses. 0: permission granted; '!hog':
// missing; anything else: cannot tell.
platform::OSStatus probeTapPermission(platform::AudioSystem& system, platform::AudioObjectID process,
                                     ProcessTapCleanup& cleanup);

}  // namespace harlune
