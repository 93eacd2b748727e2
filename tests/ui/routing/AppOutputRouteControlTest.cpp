/*
 * Checks how an application's route turns into the text, colour and warning sign of its route
 * button, and how the editor opened by that button behaves on screen. A test fills a fake model
 * and a row, builds the control over both and reads its widgets back. A click travels from the
 * widget to the model as a call recorded as text; the row then changes when the test's
 * model.answer callback changes it, and the control redraws from the row. The tests that measure
 * positions run the event loop first, since layouts are applied there and not inside the click.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/UiTestSupport.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/HRAppearance.h"
#include "ui/design/PlatformColors.h"
#include "ui/routing/AppOutputRouteControl.h"
#include "ui/routing/AppOutputRouteEditor.h"
#include "ui/routing/RouteInputs.h"
#include "ui/routing/RoutingPopover.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;
using Part = LabelRowButton::Part;

namespace {

// The third argument is the UID by which routes name a device; the first is the numeric ID. The
// tests below write these UIDs as plain strings, so a change here must be repeated there.
const AudioDeviceInfo speakers = outputDevice(1, "MacBook Air Speakers", "builtin", platform::fourCC("bltn"));
const AudioDeviceInfo phones = outputDevice(2, "AirPods Pro", "phones", platform::fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(3, "USB Audio CODEC", "usb");

// Taken from the standard appearance, so the colour checks hold while the controls are drawn in
// that appearance too.
const QColor amber = warning(HRAppearance::standard);

}  // namespace

TEST(RouteInputs, AProblemIsAnUnusableChosenOutputOrNoSharedOutputAtAll) {
    const std::vector<AudioDeviceInfo> devices{speakers, phones, usb};
    // Two separate results: a custom route that works is no problem and is still drawn in the
    // warning colour.
    struct Case {
        const char* name;
        // In the order the cases fill it: the chosen UIDs, the known devices, the shared outputs,
        // the disabled UIDs. An empty first list means the route is shared.
        RouteInputs route;
        bool problem;
        bool warningColour;
    };
    // The ":output" ending is ignored on both sides. A disabled "phones:output" makes the chosen
    // "phones" a problem, and a chosen "usb:output" finds the device "usb". "gone" matches no
    // device and so counts as unplugged, even though "usb" beside it still works.
    const std::vector<Case> cases{
        {"shared", {{}, devices, {speakers}, {}}, false, false},
        {"shared without shared outputs", {{}, devices, {}, {}}, true, true},
        {"custom", {{"usb"}, devices, {speakers}, {}}, false, true},
        {"custom, one output disabled", {{"usb", "phones"}, devices, {speakers}, {"phones:output"}}, true, true},
        {"custom, one output unplugged", {{"usb", "gone"}, devices, {speakers}, {}}, true, true},
        {"custom, the device dropped its :output", {{"usb:output"}, devices, {speakers}, {}}, false, true},
        // Another device being disabled is no problem of this route.
        {"custom, another output disabled", {{"usb"}, devices, {}, {"phones"}}, false, true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(routeHasProblem(test.route), test.problem) << test.name;
        EXPECT_EQ(routeIsDrawnAsWarning(test.route), test.warningColour) << test.name;
    }
}

TEST(AppOutputRouteControl, TheButtonSaysHowTheApplicationIsRoutedAndWarnsOfProblems) {
    struct Case {
        const char* name;
        std::vector<std::string> selected;
        std::vector<AudioDeviceInfo> shared;
        std::vector<std::string> disabled;
        // Compared as a whole list, so the order counts as well: route icon, label, warning sign
        // if there is one, chevron.
        std::vector<Part> parts;
        QColor colour;
        QString value;
    };
    const Part chevron = Part::icon("chevron.down", 8);
    const Part warningSign = Part::icon("exclamationmark.triangle.fill", 11);
    const Part link = Part::icon("link", 11);
    const Part branch = Part::icon("arrow.triangle.branch", 11);
    // The warning sign marks a problem, while amber also covers a custom route without one, as in
    // the case "custom". The label counts chosen outputs, not working ones: "usb" with a disabled
    // "phones" still reads "2 outputs". The singular is used for 1 alone, so zero reads "0
    // outputs".
    const std::vector<Case> cases{
        {"shared", {}, {speakers, phones}, {}, {link, Part::label("Shared \u00B7 2 outputs"), chevron},
         PlatformColors::secondaryLabel(), "Shared \u00B7 2 outputs, Uses shared outputs."},
        {"no shared output", {}, {}, {}, {link, Part::label("Shared \u00B7 0 outputs"), warningSign, chevron}, amber,
         "Shared \u00B7 0 outputs, No shared outputs selected."},
        {"custom", {"usb"}, {speakers}, {}, {branch, Part::label("Custom \u00B7 1 output"), chevron}, amber,
         "Custom \u00B7 1 output, Uses custom outputs."},
        {"custom, one disabled", {"usb", "phones"}, {speakers}, {"phones"},
         {branch, Part::label("Custom \u00B7 2 outputs"), warningSign, chevron}, amber,
         "Custom \u00B7 2 outputs, 1 selected output is disabled."},
        {"custom, unplugged", {"gone"}, {speakers}, {}, {branch, Part::label("Custom \u00B7 1 output"), warningSign, chevron},
         amber, "Custom \u00B7 1 output, 1 selected output is disconnected."},
    };
    testsupport::FakeRows rows;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeMixerRoutingModel model;
        model.setDevices({speakers, phones, usb});
        model.sharedOutputDevices.set(test.shared);
        model.disabledOutputDeviceUIDs.set(test.disabled);
        auto row = rows.make("Music", test.selected);
        // Declared after the model and the row, so it is destroyed before them at the end of each
        // round.
        AppOutputRouteControl control(row, model);
        EXPECT_EQ(control.routeButton()->parts(), test.parts);
        EXPECT_EQ(control.routeButton()->foreground(), test.colour);
        // isHidden() tells whether the button itself was hidden. isVisible() would be false in all
        // cases here, because the control is never shown.
        EXPECT_EQ(control.useSharedButton()->isHidden(), test.selected.empty());
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(control.routeButton());
        EXPECT_EQ(button->text(QAccessible::Name), "Outputs for Music");
        EXPECT_EQ(button->text(QAccessible::Value), test.value);
        EXPECT_EQ(control.routeButton()->toolTip(), test.value.section(", ", 1));
    }
}

TEST(AppOutputRouteControl, FollowsTheRowAndSendsItBackToTheSharedOutputs) {
    FakeMixerRoutingModel model;
    model.setDevices({speakers, usb});
    model.sharedOutputDevices.set({speakers});
    testsupport::FakeRows rows;
    auto row = rows.make("Music", {"usb"});
    // The fake's text carries the list and the row's full name. This matches only if the control
    // asks for an empty list on a row that already has its suffix, which is set further down.
    model.answer = [&](const std::string& call) {
        if (call == "setOutputs([], Music (2))") row->preferredOutputDeviceUIDs.set({});
    };
    AppOutputRouteControl control(row, model);
    // Set after the control is built, so the name below proves that it listens to the row and did
    // not just read it once.
    row->displaySuffix.set(" (2)");
    EXPECT_EQ(control.routeButton()->accessibleName(), "Outputs for Music (2)");

    // The answer empties the row's list inside this click, so the new title and the hidden button
    // are checked without running events.
    control.useSharedButton()->click();
    EXPECT_EQ(model.calls, std::vector<std::string>{"setOutputs([], Music (2))"});
    EXPECT_EQ(control.routeButton()->title(), "Shared \u00B7 1 output");
    EXPECT_TRUE(control.useSharedButton()->isHidden());
}

TEST(AppOutputRouteControl, TheRouteButtonOpensTheEditorUnderIt) {
    FakeMixerRoutingModel model;
    model.setDevices({speakers});
    model.sharedOutputDevices.set({speakers});
    testsupport::FakeRows rows;
    AppOutputRouteControl control(rows.make("Music"), model);
    control.setGeometry(100, 100, 416, 30);
    control.show();
    EXPECT_FALSE(control.isEditing());
    control.routeButton()->click();
    // Asserted, not expected, because editor() is dereferenced next.
    ASSERT_TRUE(control.isEditing());
    ASSERT_TRUE(control.editor());
    // The editor stands in another window than the button, so their tops can be compared in global
    // coordinates only.
    EXPECT_GT(control.editor()->mapToGlobal(QPoint(0, 0)).y(), control.routeButton()->mapToGlobal(QPoint(0, 0)).y());
}

// Switching between "Shared" and "Custom outputs" changes the editor's height, and in the panel
// also the height of the shared outputs card above the application's card ("1 custom app"), which
// moves the route button. The popover keeps its top edge next to the button and changes size at
// the bottom.
TEST(AppOutputRouteControl, SwitchingTheRouteKeepsTheEditorsTopUnderTheButton) {
    FakeMixerRoutingModel model;
    model.setDevices({speakers, phones, usb});
    model.sharedOutputDevices.set({speakers});
    testsupport::FakeRows rows;
    auto row = rows.make("Music");
    QWidget panel;
    panel.setGeometry(100, 100, 416, 300);
    auto* column = new QVBoxLayout(&panel);
    // Created without a parent; addWidget hands it to the panel, which deletes it. The same goes
    // for the control below.
    auto* cardAbove = new QWidget();
    cardAbove->setFixedHeight(100);
    column->addWidget(cardAbove);
    auto* control = new AppOutputRouteControl(row, model);
    column->addWidget(control);
    // Takes the spare height, so a taller card above pushes the control down instead of squeezing
    // it.
    column->addStretch(1);
    model.answer = [&](const std::string& call) {
        if (call == "customiseOutputs(Music)") row->preferredOutputDeviceUIDs.set({"builtin"});
        if (call == "setOutputs([], Music)") row->preferredOutputDeviceUIDs.set({});
        // Runs after the row has changed and plays the part of the shared card: 127 high with a
        // custom route, 100 with a shared one. Each switch therefore moves the route button by 27
        // once the panel is laid out.
        cardAbove->setFixedHeight(row->preferredOutputDeviceUIDs().empty() ? 100 : 127);
    };
    panel.show();
    // The control gets past 100 only when the layout has placed it under the card. Opening the
    // editor earlier would measure against a button that is about to move.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return control->y() > 100; }));
    control->routeButton()->click();
    ASSERT_TRUE(control->isEditing());
    QWidget* popover = control->editor()->window();
    const auto gapUnderButton = [&] {
        // Maps y = height(), the first row below the button, so the difference is exactly the
        // number of free rows between the two.
        const int buttonBottom = control->routeButton()->mapToGlobal(QPoint(0, control->routeButton()->height())).y();
        return popover->geometry().top() - buttonBottom;
    };
    EXPECT_EQ(gapUnderButton(), RoutingPopover::gap);

    int height = popover->height();
    // The route starts shared, so each of the three clicks is a real switch. Clicking the segment
    // already shown would change no height and the wait below would fail.
    for (int segment : {1, 0, 1}) {  // Custom outputs, Shared, Custom outputs
        SCOPED_TRACE(segment);
        const int buttonTop = control->routeButton()->mapToGlobal(QPoint(0, 0)).y();
        control->editor()->picker()->segment(static_cast<std::size_t>(segment))->click();
        ASSERT_EQ(row->preferredOutputDeviceUIDs().empty(), segment == 0);
        // Both must have happened: the popover has its new height and the layout has moved the
        // button. With just one of them done, the gap would be measured between an old and a new
        // position.
        ASSERT_TRUE(testsupport::runEventsUntil([&] {
            return popover->height() != height && control->routeButton()->mapToGlobal(QPoint(0, 0)).y() != buttonTop;
        }));
        // The wait stops as soon as both values differ, perhaps with work still queued. This lets
        // a last move of the popover happen before the gap is checked.
        QCoreApplication::processEvents();
        height = popover->height();
        EXPECT_EQ(gapUnderButton(), RoutingPopover::gap);
    }
}

// A card at every height of a panel on the 800x600 screen, the lowest near its bottom: the editor
// opens beside the route button, and switched to "Custom outputs" (three check boxes, taller than
// the shared list) and back it stays on one side of the button and never covers it.
TEST(AppOutputRouteControl, TheEditorNeverCoversTheRouteButtonOfACardLowInThePanel) {
    FakeMixerRoutingModel model;
    model.setDevices({speakers, phones, usb});
    model.sharedOutputDevices.set({speakers});
    testsupport::FakeRows rows;
    auto row = rows.make("Music");
    model.answer = [&](const std::string& call) {
        if (call == "customiseOutputs(Music)") row->preferredOutputDeviceUIDs.set({"builtin"});
        if (call == "setOutputs([], Music)") row->preferredOutputDeviceUIDs.set({});
    };
    // Without a frame the panel's contents start at the top of the screen, so a card's y in the
    // panel is also its y on the screen.
    QWidget panel(nullptr, Qt::FramelessWindowHint);
    panel.setGeometry(100, 0, 416, 600);
    auto* column = new QVBoxLayout(&panel);
    // With no margins and no spacing the control's y equals the height of the widget above it,
    // which the wait in the loop relies on.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* above = new QWidget();
    column->addWidget(above);
    auto* control = new AppOutputRouteControl(row, model);
    column->addWidget(control);
    column->addStretch(1);
    panel.show();
    // 29 positions from 0 to 560 in steps of 20, so both openings below and openings above the
    // button occur.
    for (int cardTop = 0; cardTop <= 560; cardTop += 20) {
        SCOPED_TRACE("card at " + std::to_string(cardTop));
        above->setFixedHeight(cardTop);
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return control->y() == cardTop; }));
        control->routeButton()->click();
        ASSERT_TRUE(control->isEditing());
        // Goes null when the popover is deleted, which the end of the round checks.
        QPointer<QWidget> popover = control->editor()->window();
        // Measured once for the whole round, since the answer in this test changes the row alone
        // and nothing moves the button.
        const QRect button(control->routeButton()->mapToGlobal(QPoint(0, 0)), control->routeButton()->size());
        // Not overlapping is not enough: the popover must lie wholly above or wholly below the
        // button's rows, so standing to its left or right fails too.
        const auto besideTheButton = [&] {
            const QRect frame = popover->geometry();
            return !frame.intersects(button) && (frame.bottom() < button.top() || frame.top() > button.bottom());
        };
        EXPECT_TRUE(besideTheButton()) << "opened";
        int height = popover->height();
        // Ends on Shared, so the next card starts with a shared route again.
        for (int segment : {1, 0}) {  // Custom outputs, Shared
            control->editor()->picker()->segment(static_cast<std::size_t>(segment))->click();
            ASSERT_EQ(row->preferredOutputDeviceUIDs().empty(), segment == 0);
            ASSERT_TRUE(testsupport::runEventsUntil([&] { return popover->height() != height; })) << segment;
            QCoreApplication::processEvents();
            height = popover->height();
            EXPECT_TRUE(besideTheButton()) << "segment " << segment << " at " << ::testing::PrintToString(popover->geometry());
        }
        testsupport::key(control->editor(), Qt::Key_Escape);
        // The closed popover is deleted later, and processEvents() does not deliver such deletions
        // by itself. Asking for that event type does, so the next card begins with no old popover
        // left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(popover);
    }
}
