/*
 * Turns a flat list of process candidates into ordered groups, one for each key.
 * groupSessionCandidates collects the candidates by key in one pass, sorts each group and takes
 * its first candidate as the primary, then puts the groups in order. If a GroupKeyOrder remembers
 * exactly these keys, their places are looked up; otherwise the keys are sorted and the result is
 * remembered for next time. Both ways end in permute, which moves the groups in place.
 */
#include "pipeline/MixerSessionGroup.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <tuple>

#include "pipeline/CanonicalBundleID.h"
#include "platform/foundation/LocalizedCompare.h"

namespace harlune {

namespace {

// The main process of the application first, then its helpers by pid, unknown pids last.
auto candidateOrderKey(const MixerProcessCandidate& candidate, const std::string& key) {
    // Widened to 64 bits so that the value used for an unknown pid lies above any real one: pids
    // 0, 40 and 12 sort as 12, 40, 0.
    const std::int64_t pid = candidate.pid > 0 ? candidate.pid : std::numeric_limits<std::int64_t>::max();
    // The key match comes first, so a main process with pid 900 precedes a helper with pid 12. The
    // process object settles ties, such as two unknown pids.
    return std::tuple(candidate.bundleID == key ? 0 : 1, pid, candidate.processObjectID);
}

// Moves the group at i to places[i], for a permutation `places`, by swapping each group into its
// place until the one that lands at i belongs there.
void permute(std::vector<MixerSessionGroup>& groups, std::vector<std::size_t> places) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // With groups A, B, C and places {2, 0, 1}, the first swap gives C, B, A and {1, 0, 2},
        // the second B, C, A and {0, 1, 2}. Each swap settles one index for good. A repeated
        // place, as in {1, 1}, would keep this loop running forever.
        while (places[i] != i) {
            const std::size_t target = places[i];
            std::swap(groups[i], groups[target]);
            std::swap(places[i], places[target]);
        }
    }
}

}  // namespace

std::vector<std::uint32_t> MixerSessionGroup::processObjectIDs() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(candidates.size());
    for (const auto& candidate : candidates) ids.push_back(candidate.processObjectID);
    return ids;
}

bool MixerSessionGroup::hasProcessObjectIDs(const std::vector<std::uint32_t>& processes) const {
    // Passing both ends makes the lengths count as well as the order: candidates 3, 5 match {3, 5}
    // but neither {5, 3} nor {3}.
    return std::equal(candidates.begin(), candidates.end(), processes.begin(), processes.end(),
                      [](const MixerProcessCandidate& candidate, std::uint32_t process) {
                          return candidate.processObjectID == process;
                      });
}

bool MixerSessionGroup::isOutputting() const {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const MixerProcessCandidate& candidate) { return candidate.isOutputting; });
}

std::string groupKey(const MixerProcessCandidate& candidate) {
    // The responsible application's identifier is used as it stands. Only the candidate's own one
    // is reduced, so "com.example.Player.Helper" alone gives "com.example.Player".
    if (candidate.responsibleBundleID && !candidate.responsibleBundleID->empty()) return *candidate.responsibleBundleID;
    return canonicalBundleID(candidate.bundleID);
}

bool GroupKeyOrder::arrange(std::vector<MixerSessionGroup>& groups) const {
    // With a and b remembered, a alone fails here, while a and c pass and fail at the lookup of c.
    // The groups are not touched until both tests have passed.
    if (groups.size() != positions_.size()) return false;
    std::vector<std::size_t> places;
    places.reserve(groups.size());
    for (const auto& group : groups) {
        const auto found = positions_.find(group.bundleID);
        if (found == positions_.end()) return false;
        places.push_back(found->second);
    }
    // Keys are unique and as many as the positions, so every place is taken once.
    permute(groups, std::move(places));
    return true;
}

std::optional<std::size_t> GroupKeyOrder::position(const std::string& key) const {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

void GroupKeyOrder::remember(const std::vector<MixerSessionGroup>& groups) {
    positions_.clear();
    for (std::size_t i = 0; i < groups.size(); ++i) positions_.emplace(groups[i].bundleID, i);
}

std::vector<MixerSessionGroup> groupSessionCandidates(std::vector<MixerProcessCandidate> candidates,
                                                      GroupKeyOrder* order) {
    // Reserved for a group per candidate, so the keys the map views never move.
    std::vector<MixerSessionGroup> groups;
    groups.reserve(candidates.size());
    std::unordered_map<std::string_view, std::size_t> groupOfKey;
    for (auto& candidate : candidates) {
        std::string key = groupKey(candidate);
        auto found = groupOfKey.find(key);
        if (found == groupOfKey.end()) {
            groups.push_back({.bundleID = std::move(key)});
            // The view must be of the string inside the group: the local key has been moved from
            // and ends with this pass of the loop.
            found = groupOfKey.emplace(groups.back().bundleID, groups.size() - 1).first;
        }
        groups[found->second].candidates.push_back(std::move(candidate));
    }
    for (auto& group : groups) {
        const auto inOrder = [&key = group.bundleID](const auto& a, const auto& b) {
            return candidateOrderKey(a, key) < candidateOrderKey(b, key);
        };
        std::sort(group.candidates.begin(), group.candidates.end(), inOrder);
        // A group is created just before its first candidate is added, so front() always exists.
        group.primaryCandidate = group.candidates.front();
    }
    // The remembered order covers only the groups, so the candidates inside them are sorted above
    // in either case.
    if (order && order->arrange(groups)) return groups;
    // Indices are sorted instead of groups, so the sort moves small numbers and each group is
    // moved only afterwards.
    std::vector<std::size_t> sorted(groups.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&groups](std::size_t a, std::size_t b) {
        const auto& keyA = groups[a].bundleID;
        const auto& keyB = groups[b].bundleID;
        const auto caseless = platform::compareLocalizedCaseInsensitive(keyA, keyB);
        // Without the byte comparison, keys that differ only in case would count as equal, and
        // their order could depend on the input.
        return caseless != 0 ? caseless < 0 : keyA < keyB;
    });
    // Where each group goes, then every group swapped into its place.
    std::vector<std::size_t> places(groups.size());
    // Inverts the sorted list: {2, 0, 1} means that group 2 comes first, which gives places {1, 2,
    // 0}.
    for (std::size_t i = 0; i < sorted.size(); ++i) places[sorted[i]] = i;
    permute(groups, std::move(places));
    if (order) order->remember(groups);
    return groups;
}

}  // namespace harlune
