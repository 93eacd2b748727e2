/*
 * Drives a MixerView built over a fake routing model and checks what it shows and what its
 * controls call. Tests publish values on the model or on the pinned holder and then read the
 * view's page, banners, texts, geometry or pixels. Clicks travel the other way: requests to the
 * mixer land in model.calls, while those the application must handle reach the fixture's own calls
 * list through the callbacks. The view is created the first time view() is called, so values
 * published earlier are its starting state and later ones must reach it as changes.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QStackedWidget>

#include "mixer/MixerPanelModel.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/PromptButton.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextButton.h"
#include "ui/design/SymbolBadge.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/mixer/StatusBanner.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::FakeRows;

namespace {

using Kind = MixerRuntimeState::Kind;
using Page = MixerView::Page;

class MixerViewTest : public ::testing::Test {
protected:
    // Builds the view on the first call and returns the same object afterwards, so state carries
    // over between steps of one test. The four callbacks append a name to calls, which lets a test
    // check both which callback ran and in what order.
    MixerView& view() {
        if (!view_) {
            view_ = std::make_unique<MixerView>(model, pinned,
                                                MixerView::Actions{[this] { calls.push_back("togglePin"); },
                                                                   [this] { calls.push_back("showMenu"); },
                                                                   [this] { calls.push_back("installDriver"); },
                                                                   [this] { calls.push_back("openPrivacySettings"); }},
                                                HRAppearance::standard);
            // Applied at creation only, so a test that resizes the view later keeps its own size.
            view_->resize(480, 720);
        }
        return *view_;
    }

    // Replaces the published list with count new rows: 2 gives "App 0" and "App 1", and 0
    // publishes an empty list.
    void publishRows(int count) {
        std::vector<std::shared_ptr<AppAudioState>> list;
        for (int i = 0; i < count; ++i) list.push_back(rows.make("App " + std::to_string(i)));
        model.apps.set(list);
    }

    // The text of the banner above the master card, or "" while there is none.
    QString mainBanner() {
        StatusBanner* banner = view().mainContent()->banner();
        // isVisibleTo ignores whether the view itself is on screen, so this works in tests that
        // never call show(). It is also false when a page around the banner is hidden, which gives
        // "" on pages other than the main one.
        if (!banner->isVisibleTo(&view())) return {};
        const auto& content = banner->content();
        // A banner without a button ends in "-", so it can't be mistaken for one whose title is
        // empty.
        return content.symbol + " | " + content.text + " | " + content.buttonTitle.value_or("-");
    }

    FakeMixerRoutingModel model;
    FakeRows rows;
    PinnedStateHolder pinned;
    std::vector<std::string> calls;
    // Declared last so that it is destroyed first, while the model, the pinned holder and the
    // calls list it was wired to still exist.
    std::unique_ptr<MixerView> view_;
};

TEST_F(MixerViewTest, RuntimeStateRowsErrorDriverAndTakeoverDecideWhatIsShown) {
    // Expected banners use the form that mainBanner() joins: symbol, text and button title.
    const QString update = "waveform.badge.plus | Audio driver update available. | Update…";
    const QString install =
        "waveform.badge.plus | Install the driver for keyboard volume controls and system audio. | Install…";
    // One combination of the five published inputs, followed by the page and main banner expected
    // from it. The error is both an input and the text expected in the separate error banner.
    struct Case {
        MixerRuntimeState state;
        int rows;
        std::optional<std::string> error;
        AudioDriverStatus driver;
        TakeoverState takeover;
        Page page;
        QString banner;
    };
    const AudioDriverStatus installed = AudioDriverStatus::installed("1.2.0");
    const AudioDriverStatus outdated = AudioDriverStatus::outdated("1.0.0", "1.2.0");
    const AudioDriverStatus missing = AudioDriverStatus::notInstalled();
    const TakeoverState active = TakeoverState::active();
    const TakeoverState off = TakeoverState::unavailable();
    // Rows outrank starting and retryingPermission: starting with 0 rows shows its own page, with
    // 1 row the main one. needsPermission and bypassed keep their pages even with rows. On the
    // main page an outdated driver is reported even while takeover is active, but a missing one
    // just while takeover is off or bypassed.
    const Case cases[] = {
        {MixerRuntimeState::ready(), 0, {}, installed, active, Page::main, ""},
        {MixerRuntimeState::ready(), 2, {}, outdated, active, Page::main, update},
        {MixerRuntimeState::ready(), 2, {}, missing, off, Page::main, install},
        {MixerRuntimeState::ready(), 2, {}, missing, TakeoverState::bypassed("Speakers"), Page::main, install},
        {MixerRuntimeState::ready(), 2, {}, missing, active, Page::main, ""},
        {MixerRuntimeState::ready(), 2, "Couldn't mute", AudioDriverStatus::unavailable(), off, Page::main, ""},
        {MixerRuntimeState::starting(), 0, {}, missing, off, Page::starting, ""},
        {MixerRuntimeState::starting(), 1, {}, missing, off, Page::main, install},
        {MixerRuntimeState::retryingPermission(), 0, "Couldn't mute", installed, off, Page::checkingPermission, ""},
        {MixerRuntimeState::retryingPermission(), 3, {}, installed, off, Page::main, ""},
        {MixerRuntimeState::needsPermission(), 3, "Couldn't mute", outdated, off, Page::permissionPrompt, ""},
        {MixerRuntimeState::bypassed(), 1, "Couldn't mute", outdated, TakeoverState::bypassed("Speakers"), Page::paused, ""},
        // A degraded mixer's banner replaces the driver's.
        {MixerRuntimeState::degraded("Tap failed"), 1, {}, outdated, off, Page::main,
         "exclamationmark.triangle.fill | Tap failed | Retry"},
        {MixerRuntimeState::degraded("Tap failed"), 0, "Couldn't mute", installed, active, Page::main,
         "exclamationmark.triangle.fill | Tap failed | Retry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state.kind) << ", " << c.rows << " rows, driver "
                                        << static_cast<int>(c.driver.kind) << ", takeover "
                                        << static_cast<int>(c.takeover.kind));
        // The cases share one view, so all five inputs are set again each time; one left out would
        // keep the previous case's value. The view doesn't exist until the checks of the first
        // case, so that case tests the starting state and the following ones test updates.
        model.runtimeState.set(c.state);
        publishRows(c.rows);
        model.transientError.set(c.error);
        model.driverStatus.set(c.driver);
        model.takeoverState.set(c.takeover);

        EXPECT_EQ(view().page(), c.page);
        EXPECT_EQ(mainBanner(), c.banner);
        // The error banner is independent of the page: "Couldn't mute" is expected on the main
        // page as well as over the permission, checking and paused pages. Its content is compared
        // just when an error is set, since a hidden banner's text doesn't matter.
        StatusBanner* error = view().transientErrorBanner();
        EXPECT_EQ(error->isVisibleTo(&view()), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(error->content().text.toStdString(), *c.error);
            EXPECT_FALSE(error->content().buttonTitle);
        }
    }
}

TEST_F(MixerViewTest, ButtonsCallTheModelAndTheCallbacks) {
    // The same banner button has two jobs, so the state must be published before each click:
    // degraded makes it a retry sent to the model, while ready with a missing driver makes it the
    // install callback.
    model.runtimeState.set(MixerRuntimeState::degraded("Tap failed"));
    view().mainContent()->banner()->button()->click();
    model.runtimeState.set(MixerRuntimeState::ready());
    model.driverStatus.set(AudioDriverStatus::notInstalled());
    view().mainContent()->banner()->button()->click();
    model.runtimeState.set(MixerRuntimeState::needsPermission());
    view().permissionRetryButton()->click();
    model.runtimeState.set(MixerRuntimeState::bypassed());
    view().resumeButton()->click();
    view().pinButton()->click();
    view().settingsButton()->click();
    view().preferencesButton()->click();

    // Two retries are expected, one from the degraded banner and one from the permission prompt;
    // the resume button adds the takeover request.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"retryAfterPermission()", "retryAfterPermission()",
                                                     "takeOverSystemOutput()"}));
    // showMenu appears twice because the settings and preferences buttons share that callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"installDriver", "togglePin", "showMenu", "showMenu"}));
}

// In a view lower than the permission prompt and the paused view (a panel fitted to a small
// screen), each keeps its pieces apart and whole, the view scrolling, and the footer stays.
TEST_F(MixerViewTest, APageLowerThanItsPiecesScrollsRatherThanCrowdsThem) {
    // Member function pointers let both pages go through the same geometry checks, though their
    // text and button come from different accessors.
    struct Case {
        MixerRuntimeState state;
        QLabel* (MixerView::*text)() const;
        PromptButton* (MixerView::*button)() const;
    };
    const Case cases[] = {{MixerRuntimeState::needsPermission(), &MixerView::permissionText, &MixerView::permissionRetryButton},
                          {MixerRuntimeState::bypassed(), &MixerView::pausedText, &MixerView::resumeButton}};
    // Qt holds a resize to the widget's minimum size, so the minimum has to go before the height
    // of 300 can take effect.
    view().setMinimumSize(0, 0);  // as the panel lowers it
    view().resize(480, 300);
    // Set before show(), so the view is laid out as a visible widget without a window appearing on
    // the screen.
    view().setAttribute(Qt::WA_DontShowOnScreen);
    view().show();
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.state.kind));
        model.runtimeState.set(test.state);
        // A page change can leave layout work queued as events; it has to run before positions are
        // read.
        QCoreApplication::processEvents();
        const QLabel* text = (view().*test.text)();
        const QWidget* button = (view().*test.button)();
        // heightForWidth gives the height the wrapped text needs at its present width; a smaller
        // label would cut off lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        // Both edges are mapped into the view's coordinates, since positions relative to different
        // parents can't be compared. The text's bottom may touch the button's top but not pass it.
        EXPECT_LE(text->mapTo(&view(), QPoint(0, text->height())).y(), button->mapTo(&view(), QPoint(0, 0)).y());
        const QWidget* quit = view().quitButton();
        EXPECT_LE(quit->mapTo(&view(), QPoint(0, quit->height())).y(), view().height());
    }
}

// The prompt says where the permission is given on this system, the audio system's scene, and
// asks the application to open privacy settings (which says itself when nothing opened them).
TEST_F(MixerViewTest, ThePermissionPromptOpensThePrivacySettingsThroughTheApplication) {
    model.runtimeState.set(MixerRuntimeState::needsPermission());
    EXPECT_EQ(view().permissionText()->text(),
              "Harlune’s audio system takes this permission from its scene: set “capturePermission” to true in "
              "the scene file that HARLUNE_SCENE names, then choose Retry.\n\nAudio stays on this "
              "computer. Retry checks the permission again.");
    EXPECT_EQ(view().openPrivacySettingsButton()->text(), "Open Privacy Settings");
    view().openPrivacySettingsButton()->click();
    EXPECT_EQ(calls, std::vector<std::string>{"openPrivacySettings"});
    // Opening the settings changes no mixer state, so the prompt stays and the model receives no
    // call; checking again is left to Retry.
    EXPECT_EQ(view().page(), Page::permissionPrompt);
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(MixerViewTest, PinButtonFollowsThePinnedFlag) {
    // The tooltip describes what a click would do, not the current state, so an unpinned panel
    // offers to keep itself open.
    EXPECT_EQ(view().pinButton()->toolTip(), "Keep the panel open");
    pinned.pinned.set(true);
    EXPECT_EQ(view().pinButton()->toolTip(), "Let the panel close when you click away");
    EXPECT_TRUE(calls.empty());  // pinning is the window controller's
}

TEST_F(MixerViewTest, PausedTextNamesTheBypassingDevice) {
    // The page comes from runtimeState but the device name from takeoverState, so the text has to
    // follow the second while the first stays the same. A takeover state without a device falls
    // back to "another device".
    model.runtimeState.set(MixerRuntimeState::bypassed());
    model.takeoverState.set(TakeoverState::bypassed("Studio Display"));
    EXPECT_EQ(view().pausedText()->text(), "System output: Studio Display. Resume to control app volumes.");
    model.takeoverState.set(TakeoverState::unavailable());
    EXPECT_EQ(view().pausedText()->text(), "System output: another device. Resume to control app volumes.");
}

// The badges above the permission prompt, the paused view and the empty list are decoration: a
// screen reader reads the texts under them, not an unnamed picture.
TEST_F(MixerViewTest, PromptAndEmptyStateBadgesAreHiddenFromAssistiveTechnology) {
    const std::pair<MixerRuntimeState, const char*> states[] = {
        {MixerRuntimeState::needsPermission(), "waveform.badge.exclamationmark"},
        {MixerRuntimeState::bypassed(), "speaker.slash"},
        {MixerRuntimeState::ready(), "waveform.slash"},  // no rows: the empty list
    };
    // Needed because the search below uses isVisible(), which stays false for children of a window
    // that was never shown.
    view().show();
    for (const auto& [state, symbol] : states) {
        model.runtimeState.set(state);
        std::vector<SymbolBadge*> shown;
        // Looks through all descendants, including those on hidden pages; the visibility test then
        // leaves the badge of the current page.
        for (QWidget* child : view().findChildren<QWidget*>()) {
            auto* badge = dynamic_cast<SymbolBadge*>(child);
            if (badge && badge->isVisible()) shown.push_back(badge);
        }
        // Stops the test here on a wrong count, because the lines below index the first element.
        ASSERT_EQ(shown.size(), 1u) << symbol;
        EXPECT_EQ(shown[0]->look().symbol, symbol);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown[0]);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible) << symbol;
    }
}

}  // namespace

namespace {

// A framed card scrolled under the panel's rounded bottom corner is cut along the corner's curve,
// not drawn square over it.
TEST_F(MixerViewTest, ListCardsStayInsideThePanelsRoundedCorners) {
    publishRows(4);
    view().setAppearance(HRAppearance::original);
    view().show();
    const QImage picture = view().grab().toImage();
    // The list's cards end 10 pixels above the footer, so the sample points are derived from the
    // footer's position.
    const int cardBottom = view().preferencesButton()->parentWidget()->y() - 10;
    // Inside the card's rectangle, on a framed card's edge, but outside the 24-point curve.
    EXPECT_EQ(qAlpha(picture.pixel(21, cardBottom - 1)), 0);
    // Mirrors the left sample: at a width of 480, x is 458, as far from the right edge as 21 is
    // from the left.
    EXPECT_EQ(qAlpha(picture.pixel(view().width() - 22, cardBottom - 1)), 0);
    // The same card inside the curve.
    EXPECT_EQ(qAlpha(picture.pixel(40, cardBottom - 4)), 255);
}

}  // namespace
