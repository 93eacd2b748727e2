#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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
    // Whether `processes` are exactly processObjectIDs(), without building them.
    bool hasProcessObjectIDs(const std::vector<std::uint32_t>& processes) const;
    // Whether any candidate was running output when discovered: the row then counts as active.
    bool isOutputting() const;

    bool operator==(const MixerSessionGroup&) const = default;
};

// The key a candidate is grouped under: its responsible application's identifier when it has a
// non-empty one, else the canonical form of its own identifier.
std::string groupKey(const MixerProcessCandidate& candidate);

// The order in which the last grouping put its keys, kept from one grouping to the next: while the
// same keys come back, the groups take it without being sorted again.
class GroupKeyOrder {
public:
    // Puts the groups in the remembered order; false (and nothing moved) unless their keys are
    // exactly the remembered ones.
    bool arrange(std::vector<MixerSessionGroup>& groups) const;
    // Remembers the order of these groups' keys.
    void remember(const std::vector<MixerSessionGroup>& groups);
    // After a grouping with this order: the place of the key's group among those it returned.
    std::optional<std::size_t> position(const std::string& key) const;

private:
    std::unordered_map<std::string, std::size_t> positions_;
};

// Groups the candidates by key, each group in candidate order, the groups ordered by key ignoring
// letter case, keys that differ only in case in byte order. With `order`, the groups take the
// order it remembers when their keys are the same as last time, and it remembers theirs otherwise.
std::vector<MixerSessionGroup> groupSessionCandidates(std::vector<MixerProcessCandidate> candidates,
                                                      GroupKeyOrder* order = nullptr);

}  // namespace harlune
