/*
 * Picks which audio processes belong in the mixer and passes them on to be grouped. The filters
 * run from cheap to costly: output flag, process ID, bundle ID, then attribution to a responsible
 * application. What passes them becomes a candidate holding both identities, and
 * groupSessionCandidates turns the candidates into groups.
 */
#include "pipeline/ProcessDiscovery.h"

#include <unistd.h>

#include "platform/bundle/BundleInfo.h"

namespace harlune {

ProcessDiscovery ProcessDiscovery::forThisApplication(std::set<std::string> pinnedKeys) {
    return {
        .ownPID = std::int32_t(::getpid()),
        .ownBundleID = platform::BundleInfo::main()->bundleIdentifier().value_or("org.fenwold.harlune"),
        .pinnedKeys = std::move(pinnedKeys),
    };
}

std::vector<MixerSessionGroup> ProcessDiscovery::discoverSessionGroups(const AudioPipelineHardware& hardware,
                                                                       const std::vector<std::uint32_t>& processes,
                                                                       GroupKeyOrder* order,
                                                                       std::optional<ProcessAttribution>* kept) const {
    std::optional<ProcessAttribution> local;
    // Without `kept` the attribution lives in `local` and ends with this call; otherwise the
    // reference writes through to the caller's, ready for the next discovery.
    std::optional<ProcessAttribution>& attribution = kept ? *kept : local;
    bool askedRunning = false;
    std::vector<MixerProcessCandidate> included;
    included.reserve(processes.size());
    for (auto process : processes) {
        const bool outputting = hardware.isOutputting(process);
        if (!outputting && pinnedKeys.empty()) continue;

        const std::int32_t pid = hardware.pid(process);
        if (pid == ownPID) continue;

        std::string bundleID = hardware.bundleID(process);
        if (!askedRunning) {
            askedRunning = true;
            auto running = hardware.runningApplications();
            if (!attribution || !attribution->isOf(running)) attribution.emplace(std::move(running), hardware.responsiblePID);
        }
        const auto responsible = attribution->responsibleApp(bundleID, pid);
        // With no bundle ID of its own and no responsible application a process has no identity to
        // group by. The dereference of `responsible` below relies on this check.
        if (bundleID.empty() && !responsible) continue;
        // Our helper processes have other PIDs than ownPID, so they are recognised by either
        // bundle ID.
        if (bundleID == ownBundleID || (responsible && responsible->bundleID == ownBundleID)) continue;

        MixerProcessCandidate candidate{
            .processObjectID = process,
            .bundleID = bundleID.empty() ? responsible->bundleID : std::move(bundleID),
            .pid = pid,
            .isOutputting = outputting,
        };
        if (responsible) {
            candidate.responsibleBundleID = responsible->bundleID;
            candidate.responsiblePID = responsible->pid;
        }
        // groupKey takes a whole candidate, so the pinned test has to wait until the responsible
        // fields are filled in.
        if (outputting || pinnedKeys.contains(groupKey(candidate))) included.push_back(std::move(candidate));
    }
    return groupSessionCandidates(std::move(included), order);
}

}  // namespace harlune
