/*
 * Checks one application's row: how its setters clamp, store, publish and ask for a save, and how
 * activity decides when the row expires. Each test makes a fresh row through the fixture, which
 * hooks the save callback to a counter, and then compares two sides: the row's published
 * properties and the realtime cells behind them. The cells are written on each volume or mute
 * assignment, while a save is asked for only when the value differs. Times are fixed points built
 * from one creation time, so no test waits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/support/RealtimeChecks.h"
#include "pipeline/AppAudioState.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
namespace {

using platform::WallTime;
using std::chrono::seconds;

class AppAudioStateTest : public ::testing::Test {
protected:
    // Registered before a row is made, because the row takes its base name and icon from this
    // application through the cache.
    AppAudioStateTest() {
        workspace.addRunningApplication({.pid = 100, .bundleID = "com.example.Player", .name = "Player",
                                         .icon = platform::ApplicationIcon{"player.png"}});
    }

    // A row with save requests counted.
    std::shared_ptr<AppAudioState> makeRow() {
        auto row = AppAudioState::make(7, 100, "com.example.Player", "com.example.Player", cache, created);
        // The callback is attached after construction, so whatever the row sets while being made
        // is not counted.
        row->settingsDidChange = [this] { ++saves; };
        return row;
    }

    float volumeCell(const AppAudioState& row) const { return row.realtimeParameters->volume.value(); }

    platform::Workspace workspace;
    // Built from the workspace, so it has to be declared after it. Its clock stands still, so
    // entries never age during a test.
    AppMetadataCache cache{workspace, [] { return WallTime{}; }};
    const WallTime created = WallTime{} + seconds(1000);
    int saves = 0;
};

TEST_F(AppAudioStateTest, StartsAtFullVolumeUnmutedAndPlayingWithItsNameAndIcon) {
    auto row = makeRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, 7u);
    EXPECT_EQ(row->baseName, "Player");
    EXPECT_EQ(row->icon, AppIcon(platform::ApplicationIcon{"player.png"}));
    EXPECT_EQ(volumeCell(*row), 1.0f);
    EXPECT_FALSE(row->realtimeParameters->muted.value());
    EXPECT_EQ(row->realtimeParameters->peak.value(), 0.0f);
    EXPECT_EQ(row->sliderValue(), 1.0);
    EXPECT_TRUE(row->isCurrentlyOutputting());
    EXPECT_EQ(row->lastActiveAt(), created);
    EXPECT_EQ(row->retentionExpiry(), std::nullopt);
    EXPECT_EQ(row->displaySuffix(), "");
}

TEST_F(AppAudioStateTest, AHelperRowWithoutAGroupKeyIsKeyedAndNamedByItsApplication) {
    auto row = AppAudioState::make(8, 555, "com.example.Player.helper", std::nullopt, cache, created);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bundleID, "com.example.Player.helper");
    EXPECT_EQ(row->canonicalBundleID, "com.example.Player");
    EXPECT_EQ(row->baseName, "Player");
}

TEST_F(AppAudioStateTest, YieldsNothingWhenItsRealtimeCellsCannotBeAllocated) {
    std::string bundleID = "com.example.Player";  // allocated before allocations start failing
    std::shared_ptr<AppAudioState> row;
    {
        // Allocation fails only inside this block. The row pointer lives outside it, so the
        // assertion, which may allocate itself, runs with allocation working again.
        test::ScopedAllocationFailure failure;
        row = AppAudioState::make(7, 100, std::move(bundleID), std::nullopt, cache, created);
    }
    EXPECT_EQ(row, nullptr);
}

TEST_F(AppAudioStateTest, TheSliderStoresItsSquareAndAsksForASaveOnlyWhenItChanges) {
    auto row = makeRow();
    std::vector<double> published;
    // Subscribing delivers the current value at once, which is why the published list below begins
    // with 1.0.
    auto subscription = row->sliderValue.subscribe([&](double value) { published.push_back(value); });

    // The cell holds the slider squared: 0.5 * 0.5 = 0.25.
    row->setSliderValue(0.5);
    EXPECT_EQ(volumeCell(*row), 0.25f);
    EXPECT_EQ(saves, 1);
    // Changes the cell behind the row's back, so that assigning the same slider value shows
    // whether the cell is written again. That second assignment also publishes 0.5 again, but asks
    // for no save.
    row->realtimeParameters->volume.setValue(0.9f);
    row->setSliderValue(0.5);
    EXPECT_EQ(volumeCell(*row), 0.25f) << "the cell is written on every assignment";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(published, (std::vector<double>{1.0, 0.5, 0.5}));
}

TEST_F(AppAudioStateTest, TheSliderClampsAndTakesValuesThatAreNotFiniteAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double assigned;
        double stored;
        float volume;
    };
    // Infinity becomes 0 and not 1, so the check for finite values has to come before the clamp;
    // 1.5 is finite and clamps to 1.
    const Case cases[] = {{1.5, 1.0, 1.0f}, {-0.2, 0.0, 0.0f}, {nan, 0.0, 0.0f},
                          {infinity, 0.0, 0.0f}, {-infinity, 0.0, 0.0f}, {0.3, 0.3, float(0.3 * 0.3)}};
    for (const auto& c : cases) {
        auto row = makeRow();
        // Starts from 0.7, which no case stores, so each assignment is a change and must ask for
        // exactly one save. The counter is reset because this step asked for one too.
        row->setSliderValue(0.7);
        saves = 0;
        row->setSliderValue(c.assigned);
        EXPECT_EQ(row->sliderValue(), c.stored) << c.assigned;
        EXPECT_EQ(volumeCell(*row), c.volume) << c.assigned;
        EXPECT_EQ(saves, 1) << c.assigned;
    }
    auto row = makeRow();
    saves = 0;
    // The first NaN changes 1 to 0 and saves. The comparison must use the cleaned value: NaN is
    // unequal to itself, so comparing the raw input would save each time.
    row->setSliderValue(nan);
    row->setSliderValue(nan);
    EXPECT_EQ(saves, 1) << "a second NaN stores 0 over 0";
}

TEST_F(AppAudioStateTest, MutePinAndSelectedOutputsAskForASaveOnlyWhenTheyChange) {
    auto row = makeRow();
    row->setMuted(true);
    EXPECT_TRUE(row->realtimeParameters->muted.value());
    // Desynchronises the cell from the property, as in the slider test, to show that an unchanged
    // mute is still written through.
    row->realtimeParameters->muted.setValue(false);
    row->setMuted(true);
    EXPECT_TRUE(row->realtimeParameters->muted.value()) << "the cell is written on every assignment";
    EXPECT_EQ(saves, 1);

    row->setPinned(true);
    row->setPinned(true);
    EXPECT_EQ(saves, 2);

    row->setSelectedOutputDeviceIDs({1, 2});
    EXPECT_EQ(saves, 3);
    row->setSelectedOutputDeviceIDs({1, 2});
    EXPECT_EQ(saves, 3);
    // The lists are compared element by element, so {2, 1} after {1, 2} is a change although it
    // names the same devices.
    row->setSelectedOutputDeviceIDs({2, 1});
    EXPECT_EQ(saves, 4) << "order counts";

    row->preferredOutputDeviceUIDs.set({"speakers"});
    row->activeOutputDeviceIDs.set({2});
    row->displaySuffix.set(" (2)");
    EXPECT_EQ(saves, 4) << "plain properties ask for nothing";
}

TEST_F(AppAudioStateTest, WithoutASaveCallbackChangesStillReachTheCells) {
    auto row = AppAudioState::make(7, 100, "com.example.Player", std::nullopt, cache, created);
    row->setSliderValue(0.5);
    row->setMuted(true);
    row->setPinned(true);
    EXPECT_EQ(volumeCell(*row), 0.25f);
    EXPECT_TRUE(row->realtimeParameters->muted.value());
    EXPECT_TRUE(row->isPinned());
}

TEST_F(AppAudioStateTest, ASilentRowIsKeptForTheGraceAfterItWasLastActive) {
    auto row = makeRow();
    const WallTime active = created + seconds(30);
    row->markActive(active);
    // The grace is in seconds and counts from the last activity: created is 1000 s, active 1030 s,
    // so the row expires at 1150 s. With a grace of 0.5 it becomes 1030.5 s, so fractions must
    // survive the conversion.
    row->markInactive(120);
    EXPECT_FALSE(row->isCurrentlyOutputting());
    EXPECT_EQ(row->lastActiveAt(), active);
    EXPECT_EQ(row->retentionExpiry(), active + seconds(120));
    row->markInactive(0.5);
    EXPECT_EQ(row->retentionExpiry(), active + std::chrono::milliseconds(500)) << "always from lastActiveAt";

    // Becoming active again clears the expiry. None of these changes asks for a save, as the last
    // check shows.
    row->markActive(active + seconds(60));
    EXPECT_TRUE(row->isCurrentlyOutputting());
    EXPECT_EQ(row->lastActiveAt(), active + seconds(60));
    EXPECT_EQ(row->retentionExpiry(), std::nullopt);
    EXPECT_EQ(saves, 0);
}

}  // namespace
}  // namespace harlune
