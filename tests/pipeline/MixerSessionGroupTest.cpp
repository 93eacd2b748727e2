/*
 * Checks how process candidates become mixer groups. A candidate's key comes from its responsible
 * application's identifier if there is one, else from its own, with helper suffixes removed;
 * candidates with equal keys form one group. Within a group the order decides the primary
 * candidate, and the groups themselves are sorted by key ignoring case. A GroupKeyOrder passed
 * between calls carries the last order of keys, so calls that share one depend on what came
 * before.
 */
#include <gtest/gtest.h>

#include <map>

#include "pipeline/CanonicalBundleID.h"
#include "pipeline/MixerSessionGroup.h"

namespace harlune {
namespace {

TEST(CanonicalBundleID, StripsHelperSuffixesWhileThreePartsRemain) {
    // Each pair is an identifier and its expected key. A suffix goes only if at least three
    // non-empty parts remain: the leading dot of ".com.example.helper" adds no part, so removing
    // ".helper" would leave just "com" and "example". Both "helper" and "Helper" are known
    // spellings, while "HELPER" is not.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"example.helper", "example.helper"},          // one part would remain
        {"com.example.helper", "com.example.helper"},  // two parts would remain
        {"a..b.helper", "a..b.helper"},                // the empty part between the dots does not count
        {".com.example.helper", ".com.example.helper"},
        {"com.example.Player.helper", "com.example.Player"},
        {"com.example.app.gpu.helper", "com.example.app"},  // ".helper" first, then ".gpu"
        {"com.example.Player.Helper.Renderer", "com.example.Player"},
        {"com.example.WebKit.WebContent", "com.example.WebKit"},  // ".WebKit" would leave two parts
        {"com.example.Player.HELPER", "com.example.Player.HELPER"},  // case matters
        {"com.example.Player.helpers", "com.example.Player.helpers"},
        {"com.chat.app.Networking.xpc", "com.chat.app"},
        {"com.example.Player", "com.example.Player"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(canonicalBundleID(input), expected) << input;
}

MixerProcessCandidate candidate(std::uint32_t object, std::string bundleID, std::int32_t pid,
                                std::optional<std::string> responsible = std::nullopt) {
    // The responsible pid is 900 whenever a responsible identifier is passed, even an empty one,
    // so such a candidate has a responsible pid but no usable identifier.
    return {.processObjectID = object,
            .bundleID = std::move(bundleID),
            .pid = pid,
            .responsibleBundleID = responsible,
            .responsiblePID = responsible ? std::optional<std::int32_t>(900) : std::nullopt,
            .isOutputting = true};
}

std::vector<std::uint32_t> objectsOf(const MixerSessionGroup& group) { return group.processObjectIDs(); }

std::vector<std::string> keysOf(const std::vector<MixerSessionGroup>& groups) {
    std::vector<std::string> keys;
    for (const auto& group : groups) keys.push_back(group.bundleID);
    return keys;
}

TEST(GroupSessionCandidates, OrdersEachGroupExactKeyFirstThenByPidWithUnknownPidsLast) {
    const auto groups = groupSessionCandidates({
        candidate(10, "com.example.Player.helper", 0),
        candidate(11, "com.example.Player.helper", 500),
        candidate(12, "com.example.Player.helper", -4),
        candidate(13, "com.example.Player.Renderer", 450),
        candidate(14, "com.example.Player", 9000),
        candidate(9, "com.example.Player.helper", 0),  // same key, pid unknown: by process object
    });
    // An assertion that ends the test, since the lines below index into the groups.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.example.Player");
    // Object 14 leads despite the highest pid, 9000, because its identifier is the key itself.
    // Then come pids 450 and 500. Pids 0 and -4 both count as unknown and are ordered by object
    // alone: 9, 10, 12. Sorting by raw pid would have put 12 first among these.
    EXPECT_EQ(objectsOf(groups[0]), (std::vector<std::uint32_t>{14, 13, 11, 9, 10, 12}));
    EXPECT_EQ(groups[0].primaryCandidate, groups[0].candidates.front());
}

TEST(GroupSessionCandidates, AGroupOfHelpersHasAHelperAsPrimaryWhoseIdentifierDiffersFromTheKey) {
    const auto groups = groupSessionCandidates({candidate(21, "com.example.Browser.helper", 700),
                                                candidate(20, "com.example.Browser.GPU", 650)});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.example.Browser");
    // No candidate has the key as its identifier, so the lower pid decides: 650 comes before 700,
    // although it was passed second.
    EXPECT_EQ(groups[0].primaryCandidate.bundleID, "com.example.Browser.GPU");
    EXPECT_NE(groups[0].primaryCandidate.bundleID, groups[0].bundleID);
}

TEST(GroupSessionCandidates, AttributedCandidatesGroupUnderTheResponsibleApplication) {
    const auto groups = groupSessionCandidates({
        candidate(30, "com.vendor.renderer-service", 801, "com.chat.app"),
        candidate(31, "com.chat.app", 800),
        candidate(32, "com.other.tool", 802, ""),  // an empty responsible identifier does not count
    });
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].bundleID, "com.chat.app");
    // Object 31 carries the key as its own identifier and so goes ahead of the attributed 30,
    // which was passed first.
    EXPECT_EQ(objectsOf(groups[0]), (std::vector<std::uint32_t>{31, 30}));
    EXPECT_EQ(groups[1].bundleID, "com.other.tool");
}

TEST(GroupSessionCandidates, GroupsAreOrderedByKeyIgnoringCase) {
    const auto groups = groupSessionCandidates({
        candidate(1, "com.beta.app", 1),
        candidate(2, "com.Zeta.app", 2),  // before "com.alpha" in byte order, after it ignoring case
        candidate(3, "com.alpha.app", 3),
        candidate(4, "com.Alpha.tool", 4),
    });
    EXPECT_EQ(keysOf(groups),
              (std::vector<std::string>{"com.alpha.app", "com.Alpha.tool", "com.beta.app", "com.Zeta.app"}));
    EXPECT_TRUE(groupSessionCandidates({}).empty());
}

// While the same keys come back the groups take the remembered order without being sorted again
// (shown with an order no sort would give); other keys are sorted and remembered in its place.
TEST(GroupSessionCandidates, TheSameKeysKeepTheRememberedOrder) {
    GroupKeyOrder order;
    // Reverse alphabetical on purpose, so the result below can only come from the remembered
    // order.
    order.remember({{.bundleID = "com.zeta.app"}, {.bundleID = "com.alpha.app"}});
    const auto remembered = groupSessionCandidates(
        {candidate(1, "com.alpha.app", 1), candidate(2, "com.zeta.app", 2), candidate(3, "com.alpha.app.helper", 3)},
        &order);
    // Three candidates give two keys, as the helper falls under "com.alpha.app"; the set of keys
    // is therefore the remembered one.
    EXPECT_EQ(keysOf(remembered), (std::vector<std::string>{"com.zeta.app", "com.alpha.app"}));
    EXPECT_EQ(objectsOf(remembered[1]), (std::vector<std::uint32_t>{1, 3}));

    struct Case {
        const char* what;
        std::vector<std::string> identifiers;
        std::vector<std::string> keys;
    };
    // The cases run in sequence on the same order object: each starts from the keys the one before
    // it left behind, and the first from zeta and alpha. Moving a case changes what it tests.
    const Case cases[] = {
        {"one key replaced", {"com.zeta.app", "com.beta.app"}, {"com.beta.app", "com.zeta.app"}},
        {"the keys just sorted come back", {"com.zeta.app", "com.beta.app"}, {"com.beta.app", "com.zeta.app"}},
        {"one key more",
         {"com.zeta.app", "com.beta.app", "com.Alpha.app"},
         {"com.Alpha.app", "com.beta.app", "com.zeta.app"}},
        {"one key fewer", {"com.zeta.app"}, {"com.zeta.app"}},
    };
    for (const auto& c : cases) {
        std::vector<MixerProcessCandidate> candidates;
        for (const auto& identifier : c.identifiers) {
            // The size is read before the element is added, so the objects are numbered 0, 1, 2.
            candidates.push_back(candidate(std::uint32_t(candidates.size()), identifier, 1));
        }
        EXPECT_EQ(keysOf(groupSessionCandidates(candidates, &order)), c.keys) << c.what;
    }
}

TEST(MixerSessionGroup, IsOutputtingWhenAnyCandidateIs) {
    auto silent = candidate(30, "com.example.Player", 100);
    silent.isOutputting = false;
    auto playing = candidate(31, "com.example.Player.helper", 101);
    const MixerSessionGroup quiet{.bundleID = "com.example.Player", .candidates = {silent}};
    const MixerSessionGroup mixed{.bundleID = "com.example.Player", .candidates = {silent, playing}};
    EXPECT_FALSE(quiet.isOutputting());
    // The silent candidate comes first here, so looking only at the first one would give the wrong
    // answer.
    EXPECT_TRUE(mixed.isOutputting());
}

}  // namespace
}  // namespace harlune
