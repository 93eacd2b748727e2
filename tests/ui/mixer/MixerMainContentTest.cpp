/*
 * Tests the mixer's main content: the list of application cards, its search, the switch to the
 * devices section, and the animations between these states. A fake model publishes rows and
 * devices, and the content must have followed by the time the setter returns, so the tests check
 * straight after each publish. Animations are not waited for: a helper moves the running ones to a
 * chosen point of their duration.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVariantAnimation>

#include "mixer/MixerPanelModel.h"
#include "pipeline/AppAudioState.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextButton.h"
#include "ui/design/ReduceMotion.h"
#include "ui/design/ScaleFadeEffect.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/design/MiddleElidedLabel.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/OutputDevicesView.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::FakeRows;
using testsupport::outputDevice;

namespace {

TEST(AppListView, SearchFindsNamesWithTheirSuffixIgnoringCaseAndUsesTheQueryAsTyped) {
    FakeRows rows;
    // Two rows share the name "Player", so only the suffix tells them apart: "(2)" finds the
    // second alone.
    const auto player = rows.make("Player");
    const auto secondPlayer = rows.make("Player");
    secondPlayer->displaySuffix.set(" (2)");
    const auto notes = rows.make("Voice Notes");
    const auto browser = rows.make("browser");
    const AppListView::Rows all{player, secondPlayer, notes, browser};
    struct Case {
        QString query;
        AppListView::Rows found;
    };
    const Case cases[] = {
        {"", all},
        {"PLAYER", {player, secondPlayer}},
        {"Browser", {browser}},
        {"(2)", {secondPlayer}},
        {" ", {secondPlayer, notes}},  // not trimmed: only names with a space
        {" player", {}},
        {"notes ", {}},
        {"e", all},  // the order is the model's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppListView::filteredApps(all, c.query), c.found) << '"' << c.query.toStdString() << '"';
    }
}

TEST(MixerMainContent, DeviceCountTakesThePluralForAnythingButOne) {
    EXPECT_EQ(MixerMainContent::deviceCount(0), "0 devices");
    EXPECT_EQ(MixerMainContent::deviceCount(1), "1 device");
    EXPECT_EQ(MixerMainContent::deviceCount(2), "2 devices");
}

class MixerMainContentTest : public ::testing::Test {
protected:
    // The content member is built before this body runs, so the device and both rows reach it as
    // later publishes, not as its starting state.
    MixerMainContentTest() {
        model.setDevices({outputDevice(1, "Desk Speakers", "a")});
        player = rows.make("Player");
        notes = rows.make("Notes");
        model.apps.set({player, notes});
        content.resize(480, 600);
    }

    // The fixture never shows the content, so isVisible() would be false throughout. isVisibleTo()
    // tells whether the widget would appear if the content did.
    bool shown(QWidget* widget) { return widget->isVisibleTo(&content); }

    FakeMixerRoutingModel model;
    FakeRows rows;
    std::shared_ptr<AppAudioState> player;
    std::shared_ptr<AppAudioState> notes;
    // Declared after the model it is built on, and therefore destroyed before it.
    MixerMainContent content{model};
};

TEST_F(MixerMainContentTest, CardsAreKeptPerRowAcrossPublishes) {
    AppListView* list = content.appList();
    QWidget* playerCard = list->card(player->id);
    ASSERT_NE(playerCard, nullptr);
    EXPECT_EQ(list->cardCount(), 2u);

    // A publish may add, move or remove cards, but a row that stays must keep the very same
    // widget, which is why pointers are compared.
    model.apps.set({player, notes});  // unchanged
    EXPECT_EQ(list->card(player->id), playerCard);

    const auto browser = rows.make("Browser");
    // A new row comes first and the old two swap places: the cards must take the model's order
    // while the player's widget is moved, not replaced.
    model.apps.set({browser, notes, player});
    EXPECT_EQ(list->card(player->id), playerCard);
    EXPECT_EQ(list->cardCount(), 3u);
    EXPECT_EQ(list->cards(), (std::vector<QWidget*>{list->card(browser->id), list->card(notes->id), playerCard}));

    model.apps.set({notes});
    EXPECT_EQ(list->card(player->id), nullptr);
    EXPECT_EQ(list->cardCount(), 1u);
}

TEST_F(MixerMainContentTest, APinPressedOnACardPinsItsRow) {
    auto* card = static_cast<AppChannelView*>(content.appList()->card(player->id));
    card->pinButton()->click();
    EXPECT_TRUE(player->isPinned());
    // The pin is kept in the row; the card's symbol has to follow it.
    EXPECT_EQ(card->pinButton()->systemName(), "pin.fill");
    card->pinButton()->click();
    EXPECT_FALSE(player->isPinned());
    EXPECT_FALSE(notes->isPinned());
}

TEST_F(MixerMainContentTest, SearchWithoutMatchesShowsTheQueryAndClearingRestoresTheList) {
    // Qt sends textEdited only for edits made by the user, not for setText(), so the signal is
    // emitted by hand to start the search as typing would.
    content.searchField()->field()->setText("zz ");
    emit content.searchField()->field()->textEdited("zz ");
    EXPECT_EQ(content.appList()->page(), AppListView::Page::noMatches);
    // The trailing space stays in the quoted query, as it does in the search itself.
    EXPECT_EQ(content.appList()->noMatchesText()->text(), "No matches for \"zz \"");
    EXPECT_TRUE(shown(content.searchField()->clearButton()));

    // This button stands on the no-matches page, outside the search field, so one click has to
    // reset the field, the query and the list together.
    content.appList()->clearSearchButton()->click();
    EXPECT_EQ(content.searchText(), "");
    EXPECT_EQ(content.appList()->page(), AppListView::Page::list);
    EXPECT_EQ(content.appList()->cardCount(), 2u);
    EXPECT_FALSE(shown(content.searchField()->clearButton()));
}

TEST_F(MixerMainContentTest, TheLastRowGoingClearsTheSearchAndShowsTheEmptyState) {
    // "play" matches "Player" and not "Notes", which leaves one card.
    content.setSearchText("play");
    EXPECT_EQ(content.appList()->cardCount(), 1u);
    model.apps.set({});
    EXPECT_EQ(content.searchText(), "");
    EXPECT_EQ(content.appList()->page(), AppListView::Page::empty);
    EXPECT_FALSE(shown(content.searchField()));

    // Had "play" survived the empty state, "Notes" would be filtered out here and the count would
    // be 0.
    model.apps.set({notes});
    EXPECT_EQ(content.appList()->cardCount(), 1u);
    EXPECT_TRUE(shown(content.searchField()));
}

TEST_F(MixerMainContentTest, TheDevicesSectionShowsTheDeviceCountInPlaceOfTheSearch) {
    EXPECT_TRUE(shown(content.searchField()));
    EXPECT_FALSE(shown(content.deviceCountLabel()));

    // Emitting the signal stands for a press on the section bar. setSection() further down goes
    // the other way and must move the bar's selection itself.
    emit content.sections()->selectionChanged(static_cast<int>(MixerSection::outputs));
    EXPECT_EQ(content.section(), MixerSection::outputs);
    EXPECT_EQ(content.sectionContent()->currentWidget(), static_cast<QWidget*>(content.devicesView()));
    EXPECT_EQ(content.devicesView()->rows().size(), 1u);
    EXPECT_FALSE(shown(content.searchField()));
    EXPECT_TRUE(shown(content.deviceCountLabel()));
    EXPECT_EQ(content.deviceCountLabel()->text(), "1 device");
    // The devices section is still showing, so the label must follow the model without another
    // switch.
    model.setDevices({});
    EXPECT_EQ(content.deviceCountLabel()->text(), "0 devices");

    content.setSection(MixerSection::apps);
    EXPECT_EQ(content.sections()->selection(), static_cast<int>(MixerSection::apps));
    EXPECT_TRUE(shown(content.searchField()));
}

}  // namespace

namespace {

// Sets every transition running under `root` to `fraction` of its duration, as time would.
void advanceTransitions(QObject* root, double fraction) {
    for (auto* animation : root->findChildren<QVariantAnimation*>()) {
        // Only running animations are moved: setting the time of a stopped one would change its
        // value as well.
        if (animation->state() != QAbstractAnimation::Running) continue;
        animation->setCurrentTime(static_cast<int>(animation->duration() * fraction));
    }
    // Objects given to deleteLater() go only when this event is handled, and no event loop runs
    // here. Without this line, finished effects and pictures would still be found by the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<ScaleFadeEffect*> transitions(QObject* root) {
    return root->findChildren<ScaleFadeEffect*>();
}

// A card joining the list grows from 0.92 of its size while it fades in; a card leaving plays the
// reverse as a picture where it stood; a section switch cross-fades both sections. None of it under
// Reduce Motion.
TEST(MixerMainContentMotion, CardsComeAndGoScaledAndFadedAndSectionsCrossFadeUnlessReduceMotionIsOn) {
    // Everything is built anew for each setting, after it is set, so nothing carries over from the
    // first round to the second.
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        ReduceMotion::set(reduceMotion);
        FakeMixerRoutingModel model;
        FakeRows rows;
        const auto player = rows.make("Player");
        model.apps.set({player});
        MixerMainContent content(model);
        content.resize(480, 600);
        content.show();
        EXPECT_TRUE(transitions(&content).isEmpty()) << "the first cards just appear";

        const auto notes = rows.make("Notes");
        model.apps.set({player, notes});
        QWidget* notesCard = content.appList()->card(notes->id);
        // Null when the card has no such effect, so it is used only in the branch with motion,
        // after the check.
        auto* coming = dynamic_cast<ScaleFadeEffect*>(notesCard->graphicsEffect());
        EXPECT_EQ(content.appList()->card(player->id)->graphicsEffect(), nullptr);
        if (reduceMotion) {
            EXPECT_TRUE(transitions(&content).isEmpty());
        } else {
            ASSERT_NE(coming, nullptr);
            EXPECT_EQ(coming->fromScale(), 0.92);
            EXPECT_EQ(coming->progress(), 0.0);
            advanceTransitions(&content, 0.5);
            EXPECT_GT(coming->progress(), 0.5) << "eased out";
            EXPECT_LT(coming->progress(), 1.0);
            // The scale follows the eased progress in a straight line from 0.92 to 1: at a
            // progress of 0.75 it would be 0.92 + 0.06 = 0.98.
            EXPECT_DOUBLE_EQ(coming->scale(), 0.92 + 0.08 * coming->progress());
            advanceTransitions(&content, 1);
            EXPECT_EQ(notesCard->graphicsEffect(), nullptr) << "drawn directly once in";
        }

        // Read before the publish, since the player's card is no longer in the list afterwards and
        // the picture must stand in its place.
        const QRect playerPlace = content.appList()->card(player->id)->geometry();
        model.apps.set({notes});
        if (reduceMotion) {
            EXPECT_TRUE(transitions(&content).isEmpty());
        } else {
            // The one effect belongs to the leaving picture; the card that stays gets none.
            ASSERT_EQ(transitions(&content).size(), 1);
            ScaleFadeEffect* leaving = transitions(&content).front();
            auto* picture = static_cast<QWidget*>(leaving->parent());
            EXPECT_EQ(picture->geometry(), playerPlace);
            EXPECT_EQ(leaving->fromScale(), 0.92);
            // Leaving starts from fully shown, at 1, where joining started from 0.
            EXPECT_EQ(leaving->progress(), 1.0);
            advanceTransitions(&content, 1);
            EXPECT_TRUE(transitions(&content).isEmpty()) << "the picture goes at the end";
        }

        content.showDevices();
        if (reduceMotion) {
            EXPECT_TRUE(transitions(&content).isEmpty());
        } else {
            auto* in = dynamic_cast<ScaleFadeEffect*>(content.devicesView()->graphicsEffect());
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(in->fromScale(), 1.0) << "a plain fade";
            ASSERT_EQ(transitions(content.sectionContent()).size(), 2);
            // Two effects run, one for each section. The order in which they are found is not
            // relied on: whichever is not the incoming one is the outgoing one.
            ScaleFadeEffect* out = transitions(content.sectionContent()).front() == in
                                       ? transitions(content.sectionContent()).back()
                                       : transitions(content.sectionContent()).front();
            EXPECT_EQ(static_cast<QWidget*>(out->parent())->geometry(), content.appList()->geometry());
            advanceTransitions(&content, 0.5);
            // Both run over the same time with mirrored progress, so 0.75 on one side goes with
            // 0.25 on the other.
            EXPECT_DOUBLE_EQ(out->progress(), 1 - in->progress()) << "one fades out as the other fades in";
            advanceTransitions(&content, 1);
            EXPECT_TRUE(transitions(&content).isEmpty());
        }
    }
    // The setting outlives this test, and later tests in the same process would otherwise run
    // without motion.
    ReduceMotion::set(false);
}

}  // namespace
