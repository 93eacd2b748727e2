#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/MixerProcessCandidate.h"

namespace harlune {

// The processes that form one mixer row, tapped together by one process tap.
struct MixerSessionGroup {
    // The group key: the responsible application's bundle identifier, or the candidates' canonical
    // identifier. It becomes the row's `AppAudioState::canonicalBundleID`, NOT its `bundleID`, which
    // is the primary candidate's own identifier (a helper's, when only helpers play).
    std::string bundleID{};
    // Always candidates.front().
    MixerProcessCandidate primaryCandidate{};
    // Never empty; in candidate order: the process whose identifier is exactly the key first, then
    // by ascending pid, processes without a pid (0 or negative) last, then by process object.
    std::vector<MixerProcessCandidate> candidates{};

    // Every candidate's process object, in candidate order: what the row's tap covers.
    std::vector<std::uint32_t> processObjectIDs() const;
    // Whether any candidate was running output when discovered: the row then counts as active.
    bool isOutputting() const;

    bool operator==(const MixerSessionGroup&) const = default;
};

// The key a candidate is grouped under: its responsible application's identifier when it has a
// non-empty one, else the canonical form of its own identifier.
std::string groupKey(const MixerProcessCandidate& candidate);

// Groups the candidates by key, each group in candidate order, the groups ordered by key ignoring
// letter case (keys that differ only in case have no defined order between them).
std::vector<MixerSessionGroup> groupSessionCandidates(const std::vector<MixerProcessCandidate>& candidates);

}  // namespace harlune
