/*
 * Checks the master volume card against a fake routing model whose state is set directly and which
 * records the calls made on it. The card has two faces: with the takeover active it shows and
 * changes the master volume and mute, otherwise it shows the system volume and offers no mute. The
 * fixture's tables run through a single card, so each further row also checks that the card
 * follows a change from the row before.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>

#include "mixer/MixerPanelModel.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/mixer/MasterVolumeCard.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

TEST(MasterVolumeCard, DescribesTheMasterOutputsByTheirShortNames) {
    // The last device repeats ID 1, so a lookup that let later entries win would answer "Shadowed"
    // for it.
    const std::vector<AudioDeviceInfo> devices{outputDevice(1, "Desk Speakers", "a"), outputDevice(2, "USB DAC", "b"),
                                               outputDevice(3, "Headphones", "c"), outputDevice(4, "TV", "d"),
                                               outputDevice(1, "Shadowed", "e")};
    struct Case {
        std::vector<std::uint32_t> ids;
        std::optional<QString> description;
    };
    // Two names are joined with "&"; from three on, the first name is followed by the number of
    // the others, so four IDs give "+3". No IDs give no description at all, not an empty text, and
    // an ID without a device still takes its place.
    const Case cases[] = {
        {{}, std::nullopt},
        {{2}, "USB DAC"},
        {{2, 1}, "USB DAC & Desk Speakers"},  // in the master outputs' order; the first device with an ID
        {{1, 2, 3}, "Desk Speakers +2"},
        {{1, 2, 3, 4}, "Desk Speakers +3"},
        {{9}, "Unknown device"},
        {{9, 3}, "Unknown device & Headphones"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MasterVolumeCard::masterOutputDescription(c.ids, devices), c.description) << c.ids.size() << " ids";
    }
}

class MasterVolumeCardTest : public ::testing::Test {
protected:
    MasterVolumeCardTest() {
        model.setDevices({outputDevice(7, "Desk Speakers", "a"), outputDevice(8, "USB DAC", "b")});
        // The two volumes differ so that a card showing the wrong one is caught: 40% against 70%.
        model.masterVolume.set(0.4);
        model.systemVolume.set(0.7);
    }

    FakeMixerRoutingModel model;
};

TEST_F(MasterVolumeCardTest, TakenOverOrNotDecidesTextsValuesAndWhatCanBeUsed) {
    struct Case {
        TakeoverState takeover;
        bool systemVolumeAvailable;
        bool masterMuted;
        QString title;
        bool allApps;
        double value;
        bool sliderEnabled;
        bool sliderMuted;
        QString percent;
        bool iconIsButton;
        QString accessibleName;
    };
    const QString masterName = "Master output through Harlune, playing to Desk Speakers & USB DAC";
    // The availability of the system volume counts only without the takeover: the first two rows
    // have it false and keep a usable slider. Muting leaves the percentage at 40%. Where the
    // system volume is unavailable, the slider still holds 0.7 but the label shows a dash.
    const Case cases[] = {
        {TakeoverState::active(), false, false, "Master volume", true, 0.4, true, false, "40%", true, masterName},
        {TakeoverState::active(), false, true, "Master volume", true, 0.4, true, true, "40%", true, masterName},
        {TakeoverState::unavailable(), true, true, "System volume", false, 0.7, true, false, "70%", false, "System output"},
        {TakeoverState::unavailable(), false, false, "System volume", false, 0.7, false, false, "—", false, "System output"},
        {TakeoverState::bypassed("TV"), false, true, "System volume", false, 0.7, false, false, "—", false, "System output"},
    };
    // Set before the card is built, so the card must read the outputs already there and not only
    // later changes.
    model.masterOutputDeviceIDs.set({7, 8});
    MasterVolumeCard card(model);
    card.show();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.title + " " + c.percent).toStdString());
        model.takeoverState.set(c.takeover);
        model.systemVolumeAvailable.set(c.systemVolumeAvailable);
        model.masterMuted.set(c.masterMuted);
        EXPECT_EQ(card.title()->text(), c.title);
        EXPECT_EQ(card.allApps()->isVisibleTo(&card), c.allApps);
        EXPECT_DOUBLE_EQ(card.slider()->value(), c.value);
        EXPECT_EQ(card.slider()->isEnabled(), c.sliderEnabled);
        EXPECT_EQ(card.percent()->text(), c.percent);
        // One widget is both the mute button and the picture. As a picture it takes neither focus
        // nor the mouse, so clicks go to what lies under it.
        EXPECT_EQ(card.icon()->focusPolicy() != Qt::NoFocus, c.iconIsButton);
        EXPECT_EQ(card.icon()->testAttribute(Qt::WA_TransparentForMouseEvents), !c.iconIsButton);
        // A screen reader finds the mute button, and skips the picture that stands in its place.
        QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(card.icon());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->role() == QAccessible::Button, c.iconIsButton);
        EXPECT_EQ(icon->state().invisible, !c.iconIsButton);
        EXPECT_EQ(card.accessibleName(), c.accessibleName);
    }
    // The last row left the takeover bypassed, so the name for the master is built anew here, from
    // an empty list of outputs.
    model.masterOutputDeviceIDs.set({});
    model.takeoverState.set(TakeoverState::active());
    EXPECT_EQ(card.accessibleName(), "Master output through Harlune, playing to no device");
}

TEST_F(MasterVolumeCardTest, TheMuteIconAndItsLabelsFollowTheMasterMute) {
    MasterVolumeCard card(model);
    model.takeoverState.set(TakeoverState::active());
    // Asks the accessibility interface, which is what a screen reader gets, and not the widget's
    // own properties.
    const auto read = [&](QAccessible::Text text) { return QAccessible::queryAccessibleInterface(card.icon())->text(text); };
    struct Case {
        bool muted;
        QString tooltip, name, value;
    };
    // The name tells what a press would do, the value what holds now. The third row goes back to
    // unmuted, so labels that changed only once would fail.
    const Case cases[] = {
        {false, "Mute", "Mute master output", "Unmuted"},
        {true, "Unmute", "Unmute master output", "Muted"},
        {false, "Mute", "Mute master output", "Unmuted"},
    };
    for (const Case& c : cases) {
        model.masterMuted.set(c.muted);
        EXPECT_EQ(card.icon()->toolTip(), c.tooltip);
        EXPECT_EQ(read(QAccessible::Name), c.name);
        // The state is the button's value, as on the application cards' mute buttons, not its description.
        EXPECT_EQ(read(QAccessible::Value), c.value);
        EXPECT_NE(read(QAccessible::Description), c.value);
    }
    // Without the takeover there is nothing to mute, so the name from the last row must be
    // cleared.
    model.takeoverState.set(TakeoverState::unavailable());
    EXPECT_TRUE(card.icon()->accessibleName().isEmpty());
}

TEST_F(MasterVolumeCardTest, ChangesGoToTheMasterWhileTakenOverAndToTheSystemVolumeOtherwise) {
    MasterVolumeCard card(model);
    model.takeoverState.set(TakeoverState::active());
    // Emitting the signal runs the card's handler as a drag would, without moving the slider
    // itself.
    emit card.slider()->valueChanged(0.25);
    // 1.5 lies above the range and reaches the model as 1.0.
    card.setMasterVolume(1.5);
    card.muteButton()->click();
    // The toggle asks for the opposite of the model's mute, so with true set here the recorded
    // call carries false.
    model.masterMuted.set(true);
    card.toggleMasterMute();

    model.takeoverState.set(TakeoverState::bypassed("TV"));
    emit card.slider()->valueChanged(0.5);
    card.toggleMasterMute();  // there is no master to mute

    // Six actions leave five calls, in this order: the toggle while bypassed adds none.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"setMasterVolume(0.250000)", "setMasterVolume(1.000000)",
                                                     "setMasterMuted(true)", "setMasterMuted(false)",
                                                     "setSystemVolume(0.500000)"}));
}

}  // namespace
