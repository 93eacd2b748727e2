#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace harlune {

// One Core Audio process object considered for a mixer row, as discovery found it.
struct MixerProcessCandidate {
    std::uint32_t processObjectID = 0;
    // The process's own bundle identifier; the responsible application's when the process has none.
    std::string bundleID{};
    // As Core Audio reports it; 0 when the read failed.
    std::int32_t pid = 0;
    // The application responsible for this helper process; both none when it is not attributed.
    std::optional<std::string> responsibleBundleID{};
    std::optional<std::int32_t> responsiblePID{};
    // Whether the process was running output when it was discovered.
    bool isOutputting = false;

    bool operator==(const MixerProcessCandidate&) const = default;
};

}  // namespace harlune
