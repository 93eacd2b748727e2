/*
 * Checks the free functions that turn saved output UIDs into device IDs, counts and user-facing
 * texts. They share one idea: UIDs are compared after the ":input" and ":output" parts are
 * removed, so both halves of a device count as the same output. The functions take all their input
 * as arguments, so the cases are independent of each other.
 */
#include <gtest/gtest.h>

#include "devices/OutputRouting.h"

namespace harlune {
namespace {

using Strings = std::vector<std::string>;
using IDs = std::vector<std::uint32_t>;

// The parts are removed wherever they occur, not just at the end: "a:inputb:output" becomes "ab".
// Matching is case-sensitive.
TEST(OutputRouting, NormalizedUIDs) {
    const std::pair<const char*, const char*> cases[] = {
        {"Speakers:output", "Speakers"}, {"Speakers:input", "Speakers"}, {"X:output:input", "X"},
        {"X:OUTPUT", "X:OUTPUT"},        {"a:inputb:output", "ab"},      {"", ""},
        {":in:input:put", ":in:put"},  // removal is one pass per part, not repeated
    };
    for (const auto& [uid, normalized] : cases) EXPECT_EQ(normalizedDeviceUID(uid), normalized) << uid;
}

TEST(OutputRouting, DeviceForUIDPrefersTheExactMatch) {
    const std::vector<AudioDeviceInfo> devices{{7, "A", "abc:output", 0}, {9, "B", "abc", 0}};
    // Device 7 comes first and also normalises to "abc", but the exact UID of device 9 wins. For
    // "abc:input" there is no exact match, so the first normalised match, device 7, is taken.
    EXPECT_EQ(deviceIDForUID("abc", devices), 9u);
    EXPECT_EQ(deviceIDForUID("abc:output", devices), 7u);
    EXPECT_EQ(deviceIDForUID("abc:input", devices), 7u);
    EXPECT_EQ(deviceIDForUID("abd", devices), std::nullopt);
    EXPECT_EQ(deviceIDForUID("abc", {}), std::nullopt);
}

TEST(OutputRouting, DevicesForUIDsKeepTheOrderAndDuplicatesAndLeaveOutUnknownUIDs) {
    const std::vector<AudioDeviceInfo> devices{{7, "A", "abc:output", 0}, {9, "B", "abc", 0}};
    // Each UID is looked up on its own: "abc" gives 9, "x" gives nothing, "abc:input" gives 7 and
    // the second "abc" gives 9 again. The result can therefore be shorter than the input.
    EXPECT_EQ(deviceIDsForUIDs({"abc", "x", "abc:input", "abc"}, devices), (IDs{9, 7, 9}));
    EXPECT_EQ(deviceIDsForUIDs({}, devices), IDs{});
}

TEST(OutputRouting, EnabledUIDsAndDeviceIDs) {
    EXPECT_TRUE(isOutputUIDEnabled("Dev", {}));
    EXPECT_FALSE(isOutputUIDEnabled("Dev", {"Other", "Dev:output"}));
    // The whole normalised UID must be equal; sharing a beginning with a disabled one is not
    // enough.
    EXPECT_TRUE(isOutputUIDEnabled("Dev2", {"Dev:output"}));

    const std::vector<AudioDeviceInfo> devices{{5, "A", "a", 0}, {7, "B", "Dev", 0}, {5, "A again", "b", 0}};
    // Unlike deviceIDsForUIDs, this drops repeats: the second 5 goes, and so does the unknown 9.
    EXPECT_EQ(enabledOutputDeviceIDs({5, 5, 9}, devices, {}), IDs{5});
    EXPECT_EQ(enabledOutputDeviceIDs({7, 5}, devices, {}), (IDs{7, 5}));
    EXPECT_EQ(enabledOutputDeviceIDs({7, 5}, devices, {"Dev:output"}), IDs{5});
    // The first device with the ID decides, so a disabled first entry hides a later twin.
    EXPECT_EQ(enabledOutputDeviceIDs({5}, devices, {"a"}), IDs{});
}

TEST(OutputRouting, Counts) {
    const std::vector<AudioDeviceInfo> devices{{1, "A", "a:output", 0}, {2, "B", "b", 0}};
    // Both counts are of selected entries, not of distinct devices, so "a" given twice counts
    // twice here, and so does the repeated "c" below.
    EXPECT_EQ(disabledOutputCount({"a", "a", "b", "c"}, {"a:output"}), 2);
    EXPECT_EQ(disabledOutputCount({"a"}, {}), 0);
    EXPECT_EQ(disconnectedOutputCount({"a", "a:input", "b", "c", "c"}, devices), 2);
    EXPECT_EQ(disconnectedOutputCount({}, devices), 0);
}

TEST(OutputRouting, Summaries) {
    const std::vector<AudioDeviceInfo> devices{{1, "A", "a", 0}, {2, "B", "b", 0}};
    const std::vector<AudioDeviceInfo> shared{{1, "A", "a", 0}};
    struct Case {
        Strings selected;
        std::vector<AudioDeviceInfo> shared;
        Strings disabled;
        const char* summary;
    };
    // The checks run in a fixed order: an empty selection speaks of the shared outputs, then
    // disabled entries are reported, then disconnected ones. With "x" missing and "a" disabled,
    // only the disabled one is mentioned. The shared list matters only when nothing is selected,
    // so the last case is custom without any.
    const Case cases[] = {
        {{}, shared, {}, "Uses shared outputs."},
        {{}, {}, {"a"}, "No shared outputs selected."},
        {{"a"}, shared, {"a"}, "1 selected output is disabled."},
        {{"a", "b"}, shared, {"a", "b:output"}, "2 selected outputs are disabled."},
        {{"x"}, shared, {}, "1 selected output is disconnected."},
        {{"x", "y", "z"}, shared, {}, "3 selected outputs are disconnected."},
        {{"x"}, shared, {"x"}, "1 selected output is disabled."},  // disabled beats disconnected
        {{"x", "a"}, shared, {"a"}, "1 selected output is disabled."},
        {{"a:output", "b"}, {}, {}, "Uses custom outputs."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outputRouteSummary(c.selected, devices, c.shared, c.disabled), c.summary);
    }
}

TEST(OutputRouting, Labels) {
    const std::vector<AudioDeviceInfo> two{{1, "A", "a", 0}, {2, "B", "b", 0}};
    EXPECT_EQ(outputRouteLabel({}, two), "Shared \u00B7 2 outputs");
    EXPECT_EQ(outputRouteLabel({}, {}), "Shared \u00B7 0 outputs");
    EXPECT_EQ(outputRouteLabel({}, {two[0]}), "Shared \u00B7 1 output");
    // The custom count is the number of selected UIDs, whether or not a device exists for them.
    // Only a count of 1 takes the singular, so 0 reads "outputs".
    EXPECT_EQ(outputRouteLabel({"x"}, two), "Custom \u00B7 1 output");
    EXPECT_EQ(outputRouteLabel({"x", "y", "z"}, {}), "Custom \u00B7 3 outputs");
}

// A local type is enough for applyRoutes, which replaces its outputDeviceUIDs. The volume is there
// to show that other fields survive.
struct SavedState {
    double volume = 1.0;
    Strings outputDeviceUIDs;
    bool operator==(const SavedState&) const = default;
};

TEST(OutputRouting, ApplyRoutesOnlyToSavedStates) {
    const std::map<std::string, SavedState> states{{"music", {0.5, {"old"}}}, {"chat", {0.8, {"x"}}}};
    // For "music" the empty UID is dropped and "A:input" is a repeat of "A:output", whose original
    // spelling is kept. An empty route clears the saved outputs of "chat", and "unknown" has no
    // saved state, so none is created.
    const std::map<std::string, Strings> routes{
        {"music", {"A:output", "A:input", "", "B"}},
        {"chat", {}},
        {"unknown", {"C"}},
    };
    const auto updated = applyRoutes(routes, states);
    const std::map<std::string, SavedState> expected{{"music", {0.5, {"A:output", "B"}}}, {"chat", {0.8, {}}}};
    EXPECT_EQ(updated, expected);
}

}  // namespace
}  // namespace harlune
