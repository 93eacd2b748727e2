#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {

// Whether the tapped processes are still heard directly while the tap exists.
enum class TapMuteBehavior { unmuted, muted };

// What a process tap captures, read and written as the tap's 'tdsc'.
//  - Mixdown tap: `processes` are the processes to include (`exclusive` off), mixed to stereo.
//  - Global tap: `exclusive` on, `processes` are left out; `deviceUID` and `stream` choose the
//    output stream tapped, with that stream's own channel count.
struct TapDescription {
    std::string name{};
    std::string uid{};  // empty: the system gives the tap a UID of its own
    std::vector<AudioObjectID> processes{};
    bool exclusive = false;
    bool mixdown = true;
    std::string deviceUID{};
    std::optional<int> stream{};
    TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;

    static TapDescription stereoMixdown(std::vector<AudioObjectID> included) {
        TapDescription description;
        description.processes = std::move(included);
        return description;
    }
    static TapDescription stereoGlobalExcluding(std::vector<AudioObjectID> excluded) {
        TapDescription description;
        description.processes = std::move(excluded);
        description.exclusive = true;
        return description;
    }

    bool operator==(const TapDescription&) const = default;
};

}  // namespace harlune::platform
