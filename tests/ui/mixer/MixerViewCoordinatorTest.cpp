/*
 * Runs the whole mixer view on the real coordinator and checks both ends: actions on the cards
 * must change what the simulated speakers play, and a new player must show up as a card. Each test
 * calls start() before open(), which builds the view on the fixture's coordinator. Checks of the
 * mixer's own state after an action wait for deliver(), and each reading with heard() comes after
 * play(), which makes the sound to be read.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/support/CoordinatorWorld.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRSlider.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MasterVolumeCard.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/PinnedStateHolder.h"

using namespace harlune;
using namespace harlune::ui;
using harlune::testsupport::Heard;
namespace t = harlune::ui::testsupport;

namespace {

// The mixer view on the real coordinator over the simulated audio system: two applications play
// to the speakers when the panel opens.
class MixerViewCoordinatorTest : public ::testing::Test, public harlune::testsupport::CoordinatorWorld {
protected:
    MixerViewCoordinatorTest() {
        addOutput("speakers", "Speakers");
        addPlayer("Alpha", 1001, "com.example.alpha");
        addPlayer("Beta", 1002, "com.example.beta");
    }

    MixerView& open() {
        // The four actions do nothing, as no test here uses them.
        view = std::make_unique<MixerView>(*coordinator, pinned, MixerView::Actions{[] {}, [] {}, [] {}, [] {}},
                                           HRAppearance::standard);
        view->resize(480, 720);
        return *view;
    }

    // This helper and the two below go through the view, so open() must have run first.
    AppListView& list() { return *view->mainContent()->appList(); }
    // Finds the row by its name, then the card by the row's id. The result is null when no
    // application has that name.
    AppChannelView* card(const std::string& name) {
        for (const auto& row : coordinator->apps()) {
            if (row->baseName == name) return dynamic_cast<AppChannelView*>(list().card(row->id));
        }
        return nullptr;
    }
    MasterVolumeCard& master() { return *view->mainContent()->masterCard(); }

    PinnedStateHolder pinned;
    // Declared after the pinned state it is built with, so it is destroyed first.
    std::unique_ptr<MixerView> view;
};

TEST_F(MixerViewCoordinatorTest, OneCardPerPlayingApplicationAndANewProcessAddsOneWithoutRebuildingTheOthers) {
    auto& mixer = start();
    open();
    EXPECT_EQ(view->page(), MixerView::Page::main);
    ASSERT_EQ(mixer.apps().size(), 2u);
    EXPECT_EQ(list().cardCount(), 2u);
    // The widgets from before Gamma appears, kept to check that the same ones are still in the
    // list afterwards.
    std::vector<QWidget*> before;
    for (const auto& row : mixer.apps()) {
        auto* card = dynamic_cast<AppChannelView*>(list().card(row->id));
        ASSERT_NE(card, nullptr) << row->baseName;
        EXPECT_EQ(card->app(), row);
        before.push_back(card);
    }

    addPlayer("Gamma", 1003, "com.example.gamma");
    advance(1.5);  // the pipeline's next refresh
    ASSERT_EQ(mixer.apps().size(), 3u);
    EXPECT_EQ(list().cardCount(), 3u);
    for (QWidget* card : before) {
        EXPECT_NE(std::find(list().cards().begin(), list().cards().end(), card), list().cards().end());
    }
}

TEST_F(MixerViewCoordinatorTest, ClickingACardsMuteButtonSilencesThatApplicationWhileTheOtherPlaysOn) {
    start();
    open().show();
    play();
    ASSERT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Beta", 1.0}}));

    HRIconButton* mute = card("Alpha")->muteButton();
    // The click is aimed at the button's centre, which means nothing until the layout has given it
    // a size.
    ASSERT_TRUE(t::runEventsUntil([&] { return mute->isVisible() && mute->width() > 0; }));
    const QPointF centre = QRectF(mute->rect()).center();
    t::press(mute, centre);
    t::release(mute, centre);
    deliver();
    play();
    // Alpha is gone from the record altogether, and Beta's gain is untouched.
    EXPECT_EQ(heard("speakers"), (Heard{{"Beta", 1.0}}));
    EXPECT_EQ(mute->accessibleValue(), "Muted");

    t::press(mute, centre);
    t::release(mute, centre);
    play();
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 1.0}, {"Beta", 1.0}}));
}

TEST_F(MixerViewCoordinatorTest, WithoutTheTakeoverTheMasterSliderSetsTheSpeakersVolume) {
    auto& mixer = start();
    open();
    EXPECT_EQ(master().title()->text(), "System volume");
    emit master().slider()->valueChanged(0.3);
    deliver();
    EXPECT_NEAR(mixer.systemVolume(), 0.3, 1e-6);
    // Emitting the signal did not move the slider, so 0.3 here has come back to it from the mixer.
    EXPECT_NEAR(master().slider()->value(), 0.3, 1e-6);
}

TEST_F(MixerViewCoordinatorTest, TakenOverTheMasterCardSetsTheMasterVolumeAndMuteSilencesTheSpeakers) {
    // Comes before start(), so that the takeover is already active when start() returns.
    installDriver();
    auto& mixer = start();
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());
    open();
    EXPECT_EQ(master().title()->text(), "Master volume");
    EXPECT_EQ(master().accessibleName(), "Master output through Harlune, playing to Speakers");

    emit master().slider()->valueChanged(0.5);
    deliver();
    EXPECT_DOUBLE_EQ(mixer.masterVolume(), 0.5);
    play();
    // Both applications play at 1.0, so each is heard at 0.5 × 0.5 = 0.25.
    EXPECT_EQ(heard("speakers"), (Heard{{"Alpha", 0.25}, {"Beta", 0.25}})) << "the master gain is the volume squared";

    master().toggleMasterMute();
    deliver();
    EXPECT_TRUE(mixer.masterMuted());
    play();
    EXPECT_EQ(heard("speakers"), Heard{});
}

}  // namespace
