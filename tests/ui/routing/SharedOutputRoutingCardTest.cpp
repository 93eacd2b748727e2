/*
 * The card is driven through a fake model: a test sets the model's published values and reads the
 * card's widgets, or clicks a button and reads the calls the model recorded. Tests that concern
 * only the text and rows build a card of their own, while the popover tests use shownCard(), since
 * a popover opens relative to a visible button. Closing a popover and deleting its editor are
 * separate steps, and deleteClosed() carries out the second.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPointer>

#include "ui/UiTestSupport.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/HRAppearance.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolLabel.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/OutputOverridesEditor.h"
#include "ui/routing/RoutingPopover.h"
#include "ui/routing/SharedOutputEditor.h"
#include "ui/routing/SharedOutputRoutingCard.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;
namespace t = harlune::ui::testsupport;

namespace {

// The built-in transport code decides the displayed name, so the expected summaries say "Built-in"
// and not "MacBook Air Speakers".
const AudioDeviceInfo speakers = outputDevice(1, "MacBook Air Speakers", "builtin", platform::fourCC("bltn"));
const AudioDeviceInfo phones = outputDevice(2, "AirPods Pro", "phones", platform::fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(3, "USB Audio CODEC", "usb");

const QColor amber = warning(HRAppearance::standard);

// Reads the Active colour group explicitly, so the result does not depend on whether the label's
// window has the focus.
QColor textColor(const QLabel* label) {
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

class SharedOutputRoutingCardTest : public ::testing::Test {
protected:
    // Tests start with one shared output out of three devices, so its box is held back until a
    // second one is shared.
    SharedOutputRoutingCardTest() {
        model.setDevices({speakers, phones, usb});
        model.sharedOutputDevices.set({speakers});
    }

    // Shown, so that its popovers can open under it.
    SharedOutputRoutingCard& shownCard() {
        // The callback counts requests to show the devices. A further call would replace the card
        // and invalidate the reference returned earlier.
        card = std::make_unique<SharedOutputRoutingCard>(model, [this] { ++devicesShown; });
        card->setGeometry(100, 100, 440, 160);
        card->show();
        return *card;
    }

    // Qt destroys an object passed to deleteLater() when its DeferredDelete event is delivered. No
    // event loop runs in these tests, so the pending events are sent here, for all receivers.
    static void deleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before the card and therefore destroyed after it, as the card is built on this
    // model.
    FakeMixerRoutingModel model;
    std::unique_ptr<SharedOutputRoutingCard> card;
    int devicesShown = 0;
};

}  // namespace

TEST_F(SharedOutputRoutingCardTest, TheHeaderCountsTheSharedOutputsAndTheSummaryNamesThem) {
    struct Case {
        std::vector<AudioDeviceInfo> shared;
        QString button;
        QString summary;
        QString accessibleValue;
        QColor summaryColor;
    };
    // An empty selection is a warning: amber text, and an empty accessible value in place of the
    // sentence on screen. The counts 0, 1 and 3 cover both plural forms and the singular.
    const std::vector<Case> cases{
        {{}, "0 outputs", "No shared outputs selected.", "", amber},
        {{speakers}, "1 output", "Built-in", "Built-in", PlatformColors::secondaryLabel()},
        {{speakers, phones, usb}, "3 outputs", "Built-in \u00B7 AirPods Pro \u00B7 USB Audio CODEC",
         "Built-in \u00B7 AirPods Pro \u00B7 USB Audio CODEC", PlatformColors::secondaryLabel()},
    };
    // One card and one accessible interface serve all the cases, so each case also checks that
    // both follow the change from the one before, as from 1 output to 3.
    SharedOutputRoutingCard view(model, [] {});
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view.sharedOutputsButton());
    for (const Case& test : cases) {
        model.sharedOutputDevices.set(test.shared);
        EXPECT_EQ(view.sharedOutputsButton()->title(), test.button);
        EXPECT_EQ(view.sharedOutputsButton()->parts().back(), LabelRowButton::Part::icon("chevron.down", 9));
        EXPECT_EQ(view.summary()->text(), test.summary);
        EXPECT_EQ(textColor(view.summary()), test.summaryColor);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), "Choose shared outputs");
        EXPECT_EQ(button->text(QAccessible::Value), test.accessibleValue);
    }
}

TEST_F(SharedOutputRoutingCardTest, CustomRoutesShowTheirCountAndUseSharedForAllElseAllAppsUseSharedOutputs) {
    SharedOutputRoutingCard view(model, [] {});
    // The row of overrides and the note exclude each other; both are checked on each side of the
    // change.
    EXPECT_TRUE(view.overridesRow()->isHidden());
    EXPECT_FALSE(view.allSharedNote()->isHidden());
    EXPECT_EQ(view.allSharedNote()->text(), "All apps use shared outputs");
    EXPECT_EQ(view.allSharedNote()->symbol(), "checkmark.circle");

    model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true},
                                     {"org.example.radio", "Radio", {"usb", "phones", "builtin"}, false}});
    EXPECT_FALSE(view.overridesRow()->isHidden());
    EXPECT_TRUE(view.allSharedNote()->isHidden());
    EXPECT_EQ(view.customAppsButton()->title(), "2 custom apps");
    EXPECT_EQ(view.customAppsButton()->foreground(), amber);
    EXPECT_EQ(view.customAppsButton()->toolTip(), "View custom outputs");
    EXPECT_EQ(view.useSharedForAllButton()->toolTip(), "Use shared outputs for every app. Volume and mute stay unchanged.");

    model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true}});
    EXPECT_EQ(view.customAppsButton()->title(), "1 custom app");
    // The fake has no answer set here, so this checks the request alone. The undo test plays
    // through what a reset changes.
    view.useSharedForAllButton()->click();
    EXPECT_EQ(model.calls, std::vector<std::string>{"resetAllToSharedOutputs()"});
}

TEST_F(SharedOutputRoutingCardTest, TheUndoRowLastsAsLongAsTheModelCanUndo) {
    // The model's reset and undo, as the coordinator publishes them.
    model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true}});
    // Setting the overrides back to one entry on undo is what lets the card show its overrides row
    // again. The message is an optional, and undo clears it, which the last step of the test
    // relies on.
    model.answer = [&](const std::string& call) {
        if (call == "resetAllToSharedOutputs()") {
            model.customOutputOverrides.set({});
            model.canUndoOutputRouting.set(true);
            model.routingActionMessage.set("All apps use shared outputs.");
        } else if (call == "undoOutputRouting()") {
            model.canUndoOutputRouting.set(false);
            model.routingActionMessage.set(std::nullopt);
            model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true}});
        }
    };
    SharedOutputRoutingCard view(model, [] {});
    EXPECT_TRUE(view.undoRow()->isHidden());

    // The expectations follow directly, without processing events: the card has to react while the
    // click is still being handled.
    view.useSharedForAllButton()->click();
    EXPECT_FALSE(view.undoRow()->isHidden());
    EXPECT_EQ(view.undoMessage()->text(), "All apps use shared outputs.");
    EXPECT_FALSE(view.allSharedNote()->isHidden());

    view.undoButton()->click();
    EXPECT_TRUE(view.undoRow()->isHidden());
    EXPECT_FALSE(view.overridesRow()->isHidden());

    model.canUndoOutputRouting.set(true);  // an undo without a message of its own
    // The flag is raised while the message is still empty from the undo above, so the card falls
    // back to its own text. Publishing a value is not a call, hence just the two clicks are
    // recorded below.
    EXPECT_EQ(view.undoMessage()->text(), "Routing updated.");
    EXPECT_EQ(model.calls, (std::vector<std::string>{"resetAllToSharedOutputs()", "undoOutputRouting()"}));
}

TEST_F(SharedOutputRoutingCardTest, TheOutputsPopoverOpensUnderItsButtonAndFollowsTheModel) {
    SharedOutputRoutingCard& view = shownCard();
    EXPECT_FALSE(view.isEditingOutputs());
    view.sharedOutputsButton()->click();
    ASSERT_TRUE(view.isEditingOutputs());
    SharedOutputEditor* editor = view.sharedOutputEditor();
    ASSERT_TRUE(editor);
    QWidget* popover = editor->window();
    // The point at x 0 and y equal to the height is the first row below the button, in screen
    // coordinates. The popover starts RoutingPopover::gap further down.
    const QPoint buttonBottom = view.sharedOutputsButton()->mapToGlobal(QPoint(0, view.sharedOutputsButton()->height()));
    EXPECT_EQ(popover->geometry().top(), buttonBottom.y() + RoutingPopover::gap);

    // The takeover starting shares a second output: the open editor shows it at once.
    model.sharedOutputDevices.set({speakers, phones});
    // Device 2 gains its tick, and device 1 becomes clickable because it is no longer the sole
    // shared output.
    EXPECT_TRUE(editor->checkBox(2)->isChecked());
    EXPECT_TRUE(editor->checkBox(1)->isEnabled());

    // Escape goes to a box inside the editor, so it has to close the popover from there. The card
    // must give up its editor at once, without waiting for deleteClosed().
    t::key(editor->checkBox(1), Qt::Key_Escape);
    EXPECT_FALSE(view.isEditingOutputs());
    EXPECT_FALSE(view.sharedOutputEditor());
}

TEST_F(SharedOutputRoutingCardTest, ManageDevicesClosesThePopoverThenShowsTheDevices) {
    SharedOutputRoutingCard& view = shownCard();
    view.sharedOutputsButton()->click();
    // A QPointer turns null when its object is destroyed, so it can be tested after the deletion,
    // where a plain pointer would dangle.
    QPointer<SharedOutputEditor> editor = view.sharedOutputEditor();
    auto* manage = editor->findChild<TextButton*>();
    ASSERT_TRUE(manage);
    EXPECT_EQ(manage->text(), "Manage devices\u2026");
    manage->click();
    EXPECT_FALSE(view.isEditingOutputs());
    EXPECT_EQ(devicesShown, 1);
    // Closing leaves the editor to a deferred deletion, so the pointer is expected to be null only
    // after this.
    deleteClosed();
    EXPECT_FALSE(editor);
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(SharedOutputRoutingCardTest, TheCustomAppsButtonOpensTheOverridesAndAClickOutsideClosesThem) {
    // Set before the card is shown, because without an override the row with the custom apps
    // button is hidden.
    model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true}});
    SharedOutputRoutingCard& view = shownCard();
    view.customAppsButton()->click();
    ASSERT_TRUE(view.isReviewingOverrides());
    OutputOverridesEditor* editor = view.overridesEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->row("org.example.music"));

    auto* popover = editor->parentWidget();
    // The position is relative to the popover, so -30, -30 lies above and to the left of it,
    // outside its bounds.
    t::press(popover, QPointF(-30, -30));
    EXPECT_FALSE(view.isReviewingOverrides());
}
