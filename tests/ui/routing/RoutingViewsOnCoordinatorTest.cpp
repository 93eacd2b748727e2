/*
 * Clicks in the two routing editors are followed through to the simulated devices. Each test calls
 * start() for the mixer, builds an editor on it, clicks, and compares the state behind the editor,
 * the boxes and what playedOn() reports per device. The first test moves the shared output from
 * one device to the other; the second gives one app a route of its own and takes it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/support/CoordinatorWorld.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/routing/AppOutputRouteEditor.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/SharedOutputEditor.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::Heard;

namespace {

using UIDs = std::vector<std::string>;

// The routing editors on the real coordinator over the simulated audio system: what a click sets
// off reaches the devices, and the boxes show what the mixer then publishes.
class RoutingViewsOnCoordinatorTest : public ::testing::Test, public testsupport::CoordinatorWorld {
protected:
    // Runs before a test calls start(), so both tests begin with two outputs and one player. Boxes
    // are found by numeric id, routes are compared by UID.
    RoutingViewsOnCoordinatorTest() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
    }
};

}  // namespace

TEST_F(RoutingViewsOnCoordinatorTest, TheSharedOutputEditorMovesTheSystemOutput) {
    auto& mixer = start();
    SharedOutputEditor editor(mixer, [] {});
    DeviceCheckBox* speakers = editor.checkBox(id("speakers"));
    DeviceCheckBox* headphones = editor.checkBox(id("headphones"));
    ASSERT_TRUE(speakers && headphones);
    EXPECT_TRUE(speakers->isChecked());
    EXPECT_FALSE(speakers->isEnabled()) << "the only shared output";

    headphones->click();
    deliver();
    EXPECT_EQ(audio.defaultOutputUID(), "headphones");
    EXPECT_FALSE(speakers->isChecked());
    EXPECT_TRUE(speakers->isEnabled());
    EXPECT_TRUE(headphones->isChecked());
    EXPECT_FALSE(headphones->isEnabled());
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));
    // An empty Heard shows that Alpha moved; had the click added an output, it would play on both.
    EXPECT_EQ(playedOn("speakers"), Heard{});
}

TEST_F(RoutingViewsOnCoordinatorTest, TheRouteEditorGivesARowOutputsOfItsOwnButNeverNone) {
    auto& mixer = start();
    ASSERT_EQ(mixer.apps().size(), 1u);
    const auto alpha = mixer.apps().front();
    AppOutputRouteEditor editor(alpha, mixer);

    editor.picker()->segment(1)->click();  // custom outputs, starting from the shared ones
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), UIDs{"speakers"});
    EXPECT_EQ(editor.picker()->selection(), 1);
    // The same two pointers serve all the later clicks, so the boxes must survive each change of
    // the route.
    DeviceCheckBox* speakers = editor.checkBox(id("speakers"));
    DeviceCheckBox* headphones = editor.checkBox(id("headphones"));
    ASSERT_TRUE(speakers && headphones);
    EXPECT_FALSE(speakers->isEnabled()) << "the last output of the route";

    headphones->click();
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), (UIDs{"speakers", "headphones"}));
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));
    // Speakers can be removed now that headphones has joined: the route goes from {speakers} to
    // {speakers, headphones} to {headphones}, and the hold on the last output passes to
    // headphones.
    speakers->click();
    EXPECT_EQ(alpha->preferredOutputDeviceUIDs(), UIDs{"headphones"});
    EXPECT_FALSE(speakers->isChecked());
    EXPECT_FALSE(headphones->isEnabled());
    EXPECT_EQ(playedOn("speakers"), Heard{});
    EXPECT_EQ(playedOn("headphones"), (Heard{{"Alpha", 1.0}}));

    // Segment 0 empties the app's own list. Alpha returns to speakers because this test never
    // moved the shared output.
    editor.picker()->segment(0)->click();
    EXPECT_TRUE(alpha->preferredOutputDeviceUIDs().empty());
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));
    EXPECT_TRUE(mixer.customOutputOverrides().empty());
}
