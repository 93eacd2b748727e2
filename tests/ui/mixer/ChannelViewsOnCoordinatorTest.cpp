/*
 * Drives an application card and the output devices list with synthetic clicks and keys, then
 * checks what the mixer and the simulated audio system end up with. The fixture only registers two
 * outputs and one player; each test calls start() to get the mixer and builds its view on that
 * mixer afterwards. Expectations are read on both sides of a view: the text or state it shows, and
 * the volume, mute or delay that results.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/support/CoordinatorWorld.h"
#include "pipeline/AppAudioState.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRAccentSwitch.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HROriginalSliderCell.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/HRSliderControl.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/controls/SyncDelaySlider.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/OutputDevicesView.h"

using namespace harlune;
using namespace harlune::ui;
using harlune::testsupport::Heard;
namespace t = harlune::ui::testsupport;

namespace {

// The cards and the devices list on the real coordinator over the simulated audio system: Alpha
// plays to the speakers, the default output, through its row's session.
class ChannelViewsOnCoordinatorTest : public ::testing::Test, public harlune::testsupport::CoordinatorWorld {
protected:
    ChannelViewsOnCoordinatorTest() {
        addOutput("speakers", "Speakers");
        addOutput("headphones", "Headphones");
        addPlayer("Alpha", 1001, "com.example.alpha");
    }
};

}  // namespace

TEST_F(ChannelViewsOnCoordinatorTest, MovingACardsSliderToHalfwayPlaysTheApplicationAtAQuarter) {
    auto& mixer = start();
    ASSERT_EQ(mixer.apps().size(), 1u);
    const auto row = mixer.apps().front();
    ASSERT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));

    AppChannelView card(row, mixer, [](bool) {});
    card.resize(440, card.sizeHint().height());
    card.show();
    HRSliderControl* slider = card.slider()->control();
    // The knob's place is worked out from the control's rectangle, so the layout must have given
    // the track its width first.
    ASSERT_TRUE(t::runEventsUntil([&] { return slider->width() > 100; }));

    // A click on the track brings the knob's centre there.
    const QPointF halfway = HROriginalSliderCell::knobRect(slider->rect(), 0.5).center();
    t::press(slider, halfway);
    t::release(slider, halfway);

    EXPECT_EQ(row->sliderValue(), 0.5);
    EXPECT_EQ(card.percentLabel()->text(), "50%");
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 0.25}})) << "the gain is the slider value squared";

    card.muteButton()->click();
    // A muted application is missing from what is played, not listed with a gain of 0.
    EXPECT_EQ(playedOn("speakers"), Heard{});
}

TEST_F(ChannelViewsOnCoordinatorTest, TheDevicesListSetsAVolumeAndADelayAndDisablesADevice) {
    auto& mixer = start();
    OutputDevicesView view(mixer);
    OutputDeviceRow* speakers = view.row(id("speakers"));
    OutputDeviceRow* headphones = view.row(id("headphones"));
    ASSERT_TRUE(speakers && headphones);
    EXPECT_EQ(speakers->percentLabel()->text(), "100%");

    // One Page Down takes a tenth off, from 1.0 to 0.9.
    t::key(speakers->volumeSlider()->control(), Qt::Key_PageDown);
    deliver();
    // The -1 stands for a device without a volume, so that case fails the comparison instead of
    // reading an empty optional.
    EXPECT_NEAR(audio.deviceVolume("speakers", 0).value_or(-1), 0.9, 1e-6);
    EXPECT_EQ(speakers->percentLabel()->text(), "90%");

    headphones->enabledSwitch()->click();
    deliver();
    EXPECT_FALSE(mixer.isOutputEnabled(headphones->state().device));
    EXPECT_EQ(headphones->pillView()->accessibleName(), "Disabled");
    EXPECT_FALSE(headphones->volumeSlider()->isEnabled());
    EXPECT_FALSE(headphones->syncSlider()->isEnabled());

    // Each Right key adds 1 ms. No deliver() follows, so the readout and the mixer's delays must
    // both hold 3 at once.
    for (int i = 0; i < 3; ++i) t::key(speakers->syncSlider()->slider(), Qt::Key_Right);
    EXPECT_EQ(speakers->syncReadout()->text(), "3 ms") << "published before the delay is committed";
    EXPECT_EQ(mixer.syncDelays().at(id("speakers")), 3.0);
}
