#include "pipeline/MixerSessionGroup.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "devices/DeviceNameText.h"
#include "pipeline/CanonicalBundleID.h"

namespace harlune {

namespace {

// The main process of the application first, then its helpers by pid, unknown pids last.
auto candidateOrderKey(const MixerProcessCandidate& candidate, const std::string& key) {
    const std::int64_t pid = candidate.pid > 0 ? candidate.pid : std::numeric_limits<std::int64_t>::max();
    return std::tuple(candidate.bundleID == key ? 0 : 1, pid, candidate.processObjectID);
}

}  // namespace

std::vector<std::uint32_t> MixerSessionGroup::processObjectIDs() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(candidates.size());
    for (const auto& candidate : candidates) ids.push_back(candidate.processObjectID);
    return ids;
}

bool MixerSessionGroup::isOutputting() const {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const MixerProcessCandidate& candidate) { return candidate.isOutputting; });
}

std::string groupKey(const MixerProcessCandidate& candidate) {
    if (candidate.responsibleBundleID && !candidate.responsibleBundleID->empty()) return *candidate.responsibleBundleID;
    return canonicalBundleID(candidate.bundleID);
}

std::vector<MixerSessionGroup> groupSessionCandidates(const std::vector<MixerProcessCandidate>& candidates) {
    std::map<std::string, std::vector<MixerProcessCandidate>> byKey;
    for (const auto& candidate : candidates) byKey[groupKey(candidate)].push_back(candidate);

    std::vector<MixerSessionGroup> groups;
    groups.reserve(byKey.size());
    for (auto& [key, members] : byKey) {
        std::sort(members.begin(), members.end(), [&key](const auto& a, const auto& b) {
            return candidateOrderKey(a, key) < candidateOrderKey(b, key);
        });
        groups.push_back({.bundleID = key, .primaryCandidate = members.front(), .candidates = std::move(members)});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return compareLocalizedCaseInsensitive(a.bundleID, b.bundleID) < 0;
    });
    return groups;
}

}  // namespace harlune
