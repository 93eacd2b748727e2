#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "mixer/support/CoordinatorWorld.h"
#include "pipeline/AppAudioState.h"
#include "ui/AppChannelView.h"
#include "ui/HRIconButton.h"
#include "ui/HROriginalSliderCell.h"
#include "ui/HRPercentLabel.h"
#include "ui/HRSlider.h"
#include "ui/HRSliderControl.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using harlune::testsupport::Heard;
namespace t = harlune::ui::testsupport;

// The card of a row of the real mixer, taken over on the simulated audio system: Alpha plays to
// the speakers through its row's session.
class AppChannelViewMixerTest : public ::testing::Test, public harlune::testsupport::CoordinatorWorld {
protected:
    AppChannelViewMixerTest() {
        addOutput("speakers", "Speakers");
        addPlayer("Alpha", 1001, "com.example.alpha");
        installDriver();
    }

    Heard playedOn(const std::string& uid) {
        play();
        return heard(uid).value_or(Heard{{"<unsteady>", 0.0}});
    }

    // The route control is not what this test is about: it reads a fake routing model.
    t::FakeMixerRoutingModel routing;
};

TEST_F(AppChannelViewMixerTest, MovingTheSliderToHalfwayPlaysTheApplicationAtAQuarter) {
    auto& mixer = start();
    ASSERT_EQ(mixer.apps().size(), 1u);
    const auto row = mixer.apps().front();
    ASSERT_EQ(playedOn("speakers"), (Heard{{"Alpha", 1.0}}));

    AppChannelView card(row, routing, [](bool) {});
    card.resize(440, card.sizeHint().height());
    card.show();
    HRSliderControl* slider = card.slider()->control();
    ASSERT_TRUE(t::runEventsUntil([&] { return slider->width() > 100; }));

    // A click on the track brings the knob's centre there.
    const QPointF halfway = HROriginalSliderCell::knobRect(slider->rect(), 0.5).center();
    t::press(slider, halfway);
    t::release(slider, halfway);

    EXPECT_EQ(row->sliderValue(), 0.5);
    EXPECT_EQ(card.percentLabel()->text(), "50%");
    EXPECT_EQ(playedOn("speakers"), (Heard{{"Alpha", 0.25}})) << "the gain is the slider value squared";

    card.muteButton()->click();
    EXPECT_EQ(playedOn("speakers"), Heard{});
}
