#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pipeline/AudioPipelineHardware.h"
#include "pipeline/MixerSessionGroup.h"

namespace harlune {

// Which process objects should have a mixer row now: the processes that play audio and the silent
// processes of pinned applications, leaving out this application's own processes, with helper
// processes attributed to their applications. Main thread.
struct ProcessDiscovery {
    // This application, whose processes never get a row.
    std::int32_t ownPID = 0;
    std::string ownBundleID{};
    // Group keys of the applications the user pinned (their stored states' keys).
    std::set<std::string> pinnedKeys{};

    // This process and its main bundle's identifier ("org.fenwold.harlune" when it has none).
    static ProcessDiscovery forThisApplication(std::set<std::string> pinnedKeys);

    // The groups, one per future row, in grouping order, among `processes` (the process list as
    // the caller read it). With nothing pinned, a silent process costs one read (its running-output
    // flag) and nothing more; the running applications are asked once, when a process needs them.
    // `order` carries the groups' order from one discovery to the next (groupSessionCandidates);
    // `attribution` the attribution of helper processes, built again only when the running
    // applications are not the snapshot it was built from.
    std::vector<MixerSessionGroup> discoverSessionGroups(const AudioPipelineHardware& hardware,
                                                         const std::vector<std::uint32_t>& processes,
                                                         GroupKeyOrder* order = nullptr,
                                                         std::optional<ProcessAttribution>* attribution = nullptr) const;
};

}  // namespace harlune
