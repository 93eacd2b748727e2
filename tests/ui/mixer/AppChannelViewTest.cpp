/*
 * Checks an application's card against the row it shows: what it takes from the row, what it
 * writes back and what it only asks for. The card tests make a row, build a view on it with card,
 * then change the row or work the view's controls and read the result from the view or its
 * accessibility interface. Pin requests are only collected in pinRequests, so a test has to play
 * the list that answers them. Virtual time moves only through tick, which makes meter levels
 * predictable tick by tick. The last test needs no row and draws icon tiles into an image.
 */
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QLayout>
#include <QTemporaryDir>

#include "pipeline/AppAudioState.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/dispatch/ManualLoop.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/design/AccessibilityHidden.h"
#include "ui/design/Divider.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/AppIconTile.h"
#include "ui/routing/AppOutputRouteControl.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using namespace std::chrono_literals;
using testsupport::FakeMixerRoutingModel;
using Style = HRPill::Style;

namespace {

// A card on a fake model, driven by its own meter clock on virtual time.
class AppChannelViewTest : public ::testing::Test {
protected:
    // The shared list is copied from the model's own, so the devices have to be set first.
    AppChannelViewTest() {
        model.setDevices({testsupport::outputDevice(1, "USB Audio CODEC", "usb")});
        model.sharedOutputDevices.set(model.outputDeviceList());
    }

    // The pin callback holds the fixture by pointer and does nothing but record the request. The
    // views are locals of the tests, so they are gone before the fixture's members.
    std::unique_ptr<AppChannelView> card(const std::shared_ptr<AppAudioState>& row) {
        return std::make_unique<AppChannelView>(row, model, [this](bool pinned) { pinRequests.push_back(pinned); }, clock);
    }

    // One tick of the clock after the render wrote `peak`.
    void tick(const std::shared_ptr<AppAudioState>& row, float peak) {
        // The peak has to be in place before time moves, because the view reads it during the
        // tick.
        row->realtimeParameters->peak.setValue(peak);
        loop.advance(VUMeterTick::interval);
    }

    QAccessibleInterface* accessible(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

    // The clock is built on the loop, so the loop is declared before it and destroyed after it.
    platform::ManualLoop loop;
    VUMeterTick clock{loop};
    FakeMixerRoutingModel model;
    testsupport::FakeRows rows;
    std::vector<bool> pinRequests;
};

}  // namespace

TEST_F(AppChannelViewTest, ThePillTakesTheFirstMatchingRuleAndOnlyASilentUnmutedRowIsDimmed) {
    struct Case {
        bool muted, outputting, pinned;
        AppChannelView::StatusPill pill;
        double opacity;
    };
    const AppChannelView::StatusPill muted{"Muted", Style::muted, "speaker.slash.fill"};
    const AppChannelView::StatusPill playing{"Playing", Style::live, "waveform"};
    const AppChannelView::StatusPill idle{"Idle", Style::idle, std::nullopt};
    const AppChannelView::StatusPill recent{"Recent", Style::recent, std::nullopt};
    // These are the eight combinations of the three flags. Muted wins over playing, and playing
    // over pinned: a muted, playing and pinned row says Muted. Pinning only decides between Idle
    // and Recent, the two dimmed states.
    const std::vector<Case> cases{
        {true, true, true, muted, 1.0},      {true, true, false, muted, 1.0},   {true, false, true, muted, 1.0},
        {true, false, false, muted, 1.0},    {false, true, true, playing, 1.0}, {false, true, false, playing, 1.0},
        {false, false, true, idle, 0.6},     {false, false, false, recent, 0.6},
    };
    auto row = rows.make("Music");
    // One view goes through every case, so each case also checks that the view follows the row at
    // once, with no events run in between.
    auto view = card(row);
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "muted " << test.muted << ", playing " << test.outputting << ", pinned " << test.pinned);
        EXPECT_EQ(AppChannelView::statusPill(test.muted, test.outputting, test.pinned), test.pill);
        row->setMuted(test.muted);
        row->isCurrentlyOutputting.set(test.outputting);
        row->setPinned(test.pinned);
        EXPECT_EQ(view->pill()->accessibleName(), test.pill.text);
        EXPECT_DOUBLE_EQ(view->nameColumnOpacity(), test.opacity);
        EXPECT_DOUBLE_EQ(view->pill()->opacity(), test.opacity);
    }
}

TEST_F(AppChannelViewTest, ButtonsAndSliderReadTheirLabelsAndValuesToAssistiveTechnology) {
    struct Case {
        bool muted, pinned;
        QString muteSymbol, muteLabel, muteValue, pinSymbol, pinLabel;
    };
    // The label names what a press will do and the value what holds now: a muted row reads "Unmute
    // Player (2)" with the value "Muted".
    const std::vector<Case> cases{
        {false, false, "speaker.wave.2.fill", "Mute Player (2)", "Unmuted", "pin", "Keep Player (2) listed while silent"},
        {true, true, "speaker.slash.fill", "Unmute Player (2)", "Muted", "pin.fill", "Unpin Player (2)"},
    };
    auto row = rows.make("Player");
    // The suffix belongs to the name wherever it is read out: the buttons, the slider, the card
    // and its name label.
    row->displaySuffix.set(" (2)");
    auto view = card(row);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.muteLabel.toStdString());
        row->setMuted(test.muted);
        row->setPinned(test.pinned);
        QAccessibleInterface* mute = accessible(view->muteButton());
        EXPECT_EQ(mute->role(), QAccessible::Button);
        EXPECT_EQ(mute->text(QAccessible::Name), test.muteLabel);
        EXPECT_EQ(mute->text(QAccessible::Value), test.muteValue);
        EXPECT_EQ(view->muteButton()->toolTip(), test.muteLabel);
        EXPECT_EQ(accessible(view->pinButton())->text(QAccessible::Name), test.pinLabel);
        EXPECT_EQ(view->pinButton()->toolTip(), test.pinLabel);
        EXPECT_EQ(view->muteButton()->systemName(), test.muteSymbol);
        EXPECT_EQ(view->muteButton()->isSelected(), test.muted);
        EXPECT_EQ(view->pinButton()->systemName(), test.pinSymbol);
        EXPECT_EQ(view->pinButton()->isSelected(), test.pinned);
    }
    EXPECT_EQ(accessible(view->slider()->control())->text(QAccessible::Name), "Player (2) volume");
    EXPECT_EQ(accessible(view.get())->text(QAccessible::Name), "Player (2)");
    EXPECT_EQ(accessible(view->nameLabel())->text(QAccessible::Name), "Player (2)");
    EXPECT_TRUE(isHiddenFromAccessibility(view->iconTile()));
}

TEST_F(AppChannelViewTest, MuteAndVolumeGoToTheRowWhilePinningIsOnlyAskedOfTheList) {
    auto row = rows.make("Music");
    int saves = 0;
    row->settingsDidChange = [&] { ++saves; };
    auto view = card(row);

    // The first press comes through the accessibility action and the second as a click. Both must
    // toggle the same mute, so the row ends unmuted.
    accessible(view->muteButton())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(row->isMuted());
    EXPECT_EQ(accessible(view->muteButton())->text(QAccessible::Value), "Muted");
    view->muteButton()->click();
    EXPECT_FALSE(row->isMuted());

    row->setPinned(true);
    view->pinButton()->click();
    // The row is pinned, so the click asks for the opposite: one request, holding false.
    EXPECT_EQ(pinRequests, std::vector<bool>{false});
    EXPECT_TRUE(row->isPinned()) << "the card never writes the pin itself";
    EXPECT_EQ(accessible(view->pinButton())->text(QAccessible::Name), "Unpin Music");
    row->setPinned(false);  // the list answers
    EXPECT_EQ(accessible(view->pinButton())->text(QAccessible::Name), "Keep Music listed while silent");

    // The model's value is shown without being written back.
    const int savesBefore = saves;
    row->setSliderValue(0.125);
    EXPECT_DOUBLE_EQ(view->slider()->value(), 0.125);
    // 0.125 is 12.5 percent, which the label rounds up to 13.
    EXPECT_EQ(view->percentLabel()->text(), "13%");
    // If the slider wrote the shown value back to the row, a second save would be counted here.
    EXPECT_EQ(saves, savesBefore + 1) << "only the row's own assignment saves";

    // A step the user makes reaches the row, and the read-out follows.
    testsupport::key(view->slider()->control(), Qt::Key_Right);
    // The size of a key step is the slider's affair, so the test asks only that the value grew and
    // that row, slider and read-out agree.
    EXPECT_GT(row->sliderValue(), 0.125);
    EXPECT_DOUBLE_EQ(row->sliderValue(), view->slider()->value());
    EXPECT_EQ(view->percentLabel()->text(), HRPercentLabel::format(row->sliderValue(), true));
}

TEST_F(AppChannelViewTest, TheMeterJumpsToAHigherPeakAndOtherwiseFallsBy18PercentATick) {
    auto row = rows.make("Music");
    row->realtimeParameters->peak.setValue(0.9f);
    auto view = card(row);
    // The level moves only while the card is shown and the clock has a subscriber; both are set up
    // before the first tick.
    view->show();
    clock.subscribe();
    EXPECT_EQ(view->meterLevel(), 0.0f) << "a new card starts at 0, whatever the peak";

    tick(row, 0.5f);
    EXPECT_EQ(view->meterLevel(), 0.5f);
    // Each tick without a higher peak multiplies the level by 0.82: 0.5 becomes 0.41, then 0.3362,
    // then about 0.2757.
    for (float expected : {0.41f, 0.3362f, 0.2757f}) {
        tick(row, 0.0f);
        EXPECT_NEAR(view->meterLevel(), expected, 1e-4);
    }
    // Only a peak strictly above the level makes it jump, so an equal one lets it fall to about
    // 0.226.
    tick(row, view->meterLevel());
    EXPECT_NEAR(view->meterLevel(), 0.2757f * 0.82f, 1e-4) << "a peak equal to the level does not hold it";
    tick(row, 0.9f);
    EXPECT_EQ(view->meterLevel(), 0.9f);
    EXPECT_EQ(view->slider()->meter(), 0.9f) << "the slider draws the card's level";

    // Hidden, or with the clock stopped, the level stands still and resumes from there.
    view->hide();
    // The second peak, 1.0, lies above the level and would lift a visible card, so an unchanged
    // 0.9 shows that hidden cards ignore ticks in both directions.
    tick(row, 0.0f);
    tick(row, 1.0f);
    EXPECT_EQ(view->meterLevel(), 0.9f);
    view->show();
    clock.unsubscribe();
    tick(row, 0.0f);
    EXPECT_EQ(view->meterLevel(), 0.9f);
    clock.subscribe();
    tick(row, 0.0f);
    // One tick's fall from 0.9 gives 0.738. The ticks missed in the meantime are not made up for.
    EXPECT_NEAR(view->meterLevel(), 0.9f * 0.82f, 1e-6);

    // Each card keeps its own level.
    auto other = card(row);
    other->show();
    // Both cards read the same row, yet the new one stays at 0 while the first falls from 0.738 to
    // about 0.605, so the level lives in the card and not in the row.
    tick(row, 0.0f);
    EXPECT_EQ(other->meterLevel(), 0.0f);
    EXPECT_GT(view->meterLevel(), 0.0f);
}

TEST_F(AppChannelViewTest, TheOriginalThemeFramesTheCardAndTheOthersDrawAnInsetDivider) {
    QWidget root;
    auto row = rows.make("Music");
    // The root widget becomes the parent and deletes the view, so the unique_ptr has to give it
    // up.
    AppChannelView* view = card(row).release();
    view->setParent(&root);
    view->resize(440, view->sizeHint().height());
    for (HRAppearance theme : allAppearances) {
        SCOPED_TRACE(toString(theme).data());
        // The theme is set on the root and not on the card, so the card has to pick it up from its
        // parent.
        HRAppearanceKey::set(&root, theme);
        const bool original = theme == HRAppearance::original;
        EXPECT_EQ(view->isFramed(), original);
        EXPECT_EQ(view->layout()->contentsMargins(), original ? QMargins(12, 13, 12, 13) : QMargins(12, 10, 12, 10));
        // The root is not shown, so isVisible would be false for the divider in every theme;
        // isHidden tells whether the card itself hid it.
        EXPECT_EQ(view->divider()->isHidden(), original);
        if (!original) {
            // The divider starts 40 in from the left and runs to the right edge, 40 + 400 = 440,
            // on the card's last row of pixels.
            EXPECT_EQ(view->divider()->geometry(), QRect(40, view->height() - 1, 400, 1));
        }
    }
}

TEST_F(AppChannelViewTest, ALongNameIsCutAtItsTailOnOneLine) {
    auto view = card(rows.make("Conference Recorder with a Very Long Application Name That Cannot Fit"));
    view->resize(440, view->sizeHint().height());
    view->show();
    // The layout may give the label its width only once events run, so the geometry is not read
    // before that.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return view->nameLabel()->width() > 0; }));
    EXPECT_TRUE(view->nameLabel()->shownText().endsWith(QStringLiteral("\u2026")));
    // right() is the label's last pixel, so this leaves at least 8 free pixels before the pin
    // button.
    EXPECT_LT(view->nameLabel()->geometry().right(), view->pinButton()->geometry().left() - 8);
    // The height of the size hint shows that the text was cut and not wrapped onto a second line.
    EXPECT_EQ(view->nameLabel()->height(), view->nameLabel()->sizeHint().height());
}

TEST(AppIconTile, ShowsTheApplicationsImageOrItsSymbolAndFallsBackToTheAppSymbol) {
    QTemporaryDir folder;
    const QString picture = folder.filePath("icon.png");
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    struct Case {
        const char* name;
        std::optional<AppIcon> icon;
        bool image;
        QString symbol;
    };
    // A tile with an image still reports app.fill as its symbol, so showsImage tells which of the
    // two is drawn. none.png is not created, which makes that case a path that cannot be loaded.
    const std::vector<Case> cases{
        {"no icon", std::nullopt, false, "app.fill"},
        {"an image file", AppIcon(platform::ApplicationIcon{picture.toStdString()}), true, "app.fill"},
        {"a file that is no image", AppIcon(platform::ApplicationIcon{folder.filePath("none.png").toStdString()}), false, "app.fill"},
        {"a symbol", AppIcon(AppSymbolIcon{"bell.fill", "System Sounds"}), false, "bell.fill"},
        {"an unknown symbol", AppIcon(AppSymbolIcon{"no.such.symbol", "?"}), false, "app.fill"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AppIconTile tile(test.icon);
        EXPECT_EQ(tile.size(), QSize(28, 28));
        EXPECT_EQ(tile.showsImage(), test.image);
        EXPECT_EQ(tile.symbol(), test.symbol);
        // At ratio 2 the 28-point tile covers 56 by 56 pixels, so pixel (28, 28) is its middle.
        // The black ground keeps whatever the tile leaves transparent dark, which the lightness
        // limits below count on.
        QImage drawn(tile.size() * 2, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::black);
        tile.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor centre = drawn.pixelColor(28, 28);
        if (test.image) {
            EXPECT_EQ(centre, QColor(Qt::red)) << "the image fills the tile";
        } else {
            EXPECT_GT(centre.lightness(), 60) << "a light symbol in the middle";
        }
        // The app symbol keeps 5 points clear of the tile's edge; an image fills the tile.
        const QColor edge = drawn.pixelColor(2 * 3, 28);
        // Pixel 6 lies 3 points in, inside the 5 clear points: red under an image and dark beside
        // the app symbol. The bell gets no edge check.
        if (test.image) {
            EXPECT_EQ(edge, QColor(Qt::red));
        } else if (test.symbol == "app.fill") {
            EXPECT_LT(edge.lightness(), 30);
        }
    }
}
