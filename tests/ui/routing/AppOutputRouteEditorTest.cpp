/*
 * Checks the editor behind the route button: its picker between shared and custom, the list of
 * shared outputs or check boxes, the rows of disconnected outputs, the summary and the footer. The
 * fixture owns one fake model and the current row, and editorFor() builds an editor over them. A
 * click is recorded by the model as text, and what the editor shows changes when the row or the
 * model does, so a test without model.answer sees a refused request. These updates arrive inside
 * the call that causes them; only deletions wait for the event loop.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include "ui/controls/BorderedButton.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/design/HRAppearance.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolLabel.h"
#include "ui/routing/AppOutputRouteEditor.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/DeviceLabel.h"
#include "ui/routing/DisconnectedOutputRow.h"
#include "ui/routing/RoutingScrollArea.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

const AudioDeviceInfo speakers = outputDevice(1, "MacBook Air Speakers", "builtin", platform::fourCC("bltn"));
const AudioDeviceInfo phones = outputDevice(2, "AirPods Pro", "phones", platform::fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(3, "USB Audio CODEC", "usb");
// This bus and the next one are left out of setDevices() and appear in allOutputDevices alone,
// which makes them hidden devices in the test that uses them.
const AudioDeviceInfo loopback = outputDevice(4, "Loopback Bus", "loopback", platform::fourCC("virt"));
const AudioDeviceInfo aggregateBus = outputDevice(5, "Aggregate Bus", "aggregate-bus", platform::fourCC("virt"));

const QColor amber = warning(HRAppearance::standard);

// Reads the active colour group by name, so the result does not depend on whether the label's
// window has the focus.
QColor textColor(const QLabel* label) {
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

// Built anew for each test, so recorded calls and model state never carry over from one test to
// another. Within a test that loops over cases they do.
class AppOutputRouteEditorTest : public ::testing::Test {
protected:
    AppOutputRouteEditorTest() {
        model.setDevices({speakers, phones, usb});
        model.sharedOutputDevices.set({speakers});
    }

    // With no UIDs the route is shared. The new row also replaces `row`, so a model.answer that
    // uses `row` acts on the row of the latest editor. The caller holds the editor in a local
    // variable, which goes before the fixture's model.
    std::unique_ptr<AppOutputRouteEditor> editorFor(std::vector<std::string> selected, std::vector<std::uint32_t> active = {}) {
        row = rows.make("Music", std::move(selected), std::move(active));
        return std::make_unique<AppOutputRouteEditor>(row, model);
    }

    FakeMixerRoutingModel model;
    testsupport::FakeRows rows;
    std::shared_ptr<AppAudioState> row;
};

}  // namespace

// A custom route's boxes: ticked when chosen; the last chosen output cannot be unticked and a
// disabled one cannot be ticked, but a chosen output that became disabled can go while others stay.
TEST_F(AppOutputRouteEditorTest, CheckBoxesOfACustomRouteToggleOutputsButNeverTheLast) {
    struct Case {
        std::vector<std::string> selected;
        std::uint32_t device;
        bool ticked;
        bool clickable;
        // Empty when the click must not reach the model at all.
        std::optional<std::string> call;
    };
    // Ticked and clickable are independent. "usb" alone is ticked but locked, as the last output;
    // device 1 is locked while unticked because it is disabled. With {"usb", "builtin"} device 1
    // can be clicked, since "usb" remains after it goes.
    const std::vector<Case> cases{
        {{"usb"}, 3, true, false, std::nullopt},
        {{"usb"}, 2, false, true, "toggleOutput(phones, Music)"},
        {{"usb"}, 1, false, false, std::nullopt},  // disabled
        {{"usb", "phones"}, 3, true, true, "toggleOutput(usb, Music)"},
        {{"usb", "builtin"}, 1, true, true, "toggleOutput(builtin, Music)"},  // disabled, still removable
        {{"builtin"}, 1, true, false, std::nullopt},
        // Chosen as ":output", reported without it: the same device, ticked, toggled by its own UID.
        {{"phones:output", "usb"}, 2, true, true, "toggleOutput(phones, Music)"},
    };
    // Holds for all the cases, so device 1 is the disabled one throughout.
    model.disabledOutputDeviceUIDs.set({"builtin"});
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "device " << test.device << " of " << test.selected.size());
        // The model is shared by the cases, so the calls of the previous one must go.
        model.calls.clear();
        auto editor = editorFor(test.selected);
        DeviceCheckBox* box = editor->checkBox(test.device);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), test.ticked);
        EXPECT_EQ(box->isEnabled(), test.clickable);
        EXPECT_EQ(box->label()->disabledNote()->isHidden(), test.device != 1);
        // Qt ignores click() on a disabled button, so a locked box records nothing.
        box->click();
        EXPECT_EQ(model.calls, test.call ? std::vector<std::string>{*test.call} : std::vector<std::string>{});
        // No answer is set, so the row stays as it was and the tick must too: the box shows the
        // route, not the click.
        EXPECT_EQ(box->isChecked(), test.ticked);
        // Device 2 already stands for "phones:output", so the same output must not be listed a
        // second time as disconnected.
        EXPECT_FALSE(editor->disconnectedRow("phones:output"));
    }
}

TEST_F(AppOutputRouteEditorTest, AHiddenDeviceIsListedOnlyWhileTheRowUsesIt) {
    model.allOutputDevices.set({speakers, phones, usb, loopback, aggregateBus});
    auto editor = editorFor({"usb", "loopback"});
    // Both buses are known to the model, but the row has chosen "loopback" only, so device 4 gets
    // a box and device 5 none.
    EXPECT_TRUE(editor->checkBox(4));
    EXPECT_TRUE(editor->checkBox(4)->isChecked());
    EXPECT_FALSE(editor->checkBox(5));

    row->preferredOutputDeviceUIDs.set({"usb"});
    // Once it is no longer chosen, the hidden device loses its box at once, without a new editor.
    EXPECT_FALSE(editor->checkBox(4));
    EXPECT_TRUE(editor->checkBox(3));
}

TEST_F(AppOutputRouteEditorTest, AnUnpluggedOnlyOutputCannotBeRemovedAndTheFooterSaysWhereItPlays) {
    auto editor = editorFor({"gone"});
    DisconnectedOutputRow* gone = editor->disconnectedRow("gone");
    ASSERT_TRUE(gone);
    // It is the only chosen output, and removing it would leave the custom route empty.
    EXPECT_FALSE(gone->removeButton()->isEnabled());
    EXPECT_EQ(gone->removeButton()->text(), "Remove");
    EXPECT_EQ(editor->summary()->text(), "1 selected output is disconnected.");
    EXPECT_EQ(textColor(editor->summary()), amber);
    EXPECT_FALSE(editor->footer()->isHidden());
    EXPECT_EQ(editor->playingOn()->text(), "No active output");

    // With another output chosen it can go; the row leaves inside its own click.
    model.answer = [&](const std::string& call) {
        if (call == "toggleOutput(gone, Music)") row->preferredOutputDeviceUIDs.set({"usb"});
    };
    row->preferredOutputDeviceUIDs.set({"gone", "usb"});
    row->activeOutputDeviceIDs.set({3, 99, 1});  // an ID without a device is left out
    // The same widget is kept and updated when the route changes. The test also goes on using the
    // pointer it took before.
    EXPECT_EQ(editor->disconnectedRow("gone"), gone);
    // Names follow the order of the active IDs 3, 99, 1, not that of the devices. Device 1 appears
    // as "Built-in" and not under its own name.
    EXPECT_EQ(editor->playingOn()->text(), "Playing on: USB Audio CODEC, Built-in");
    QPointer<DisconnectedOutputRow> removed = gone;
    // The answer takes "gone" out of the route while the button's click is still running, so the
    // row may leave the editor but must not be destroyed yet.
    gone->removeButton()->click();
    EXPECT_EQ(model.calls, std::vector<std::string>{"toggleOutput(gone, Music)"});
    EXPECT_FALSE(editor->disconnectedRow("gone"));
    EXPECT_TRUE(editor->footer()->isHidden());  // no problem left
    EXPECT_EQ(textColor(editor->summary()), PlatformColors::secondaryLabel());
    // Delivers the postponed deletion; until then the row still exists although the editor no
    // longer finds it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removed);
}

TEST_F(AppOutputRouteEditorTest, ASharedRouteListsTheSharedOutputsWithTheirKinds) {
    model.sharedOutputDevices.set({speakers, phones});
    auto editor = editorFor({});
    EXPECT_FALSE(editor->sharedList()->isHidden());
    EXPECT_TRUE(editor->customList()->isHidden());
    EXPECT_TRUE(editor->footer()->isHidden());
    EXPECT_EQ(editor->summary()->text(), "Uses shared outputs.");
    // The built-in device is shown by its kind, the headphones by their name.
    EXPECT_EQ(editor->sharedLabel(1)->text(), "Built-in");
    EXPECT_EQ(editor->sharedLabel(1)->symbol(), "laptopcomputer");
    EXPECT_EQ(editor->sharedLabel(2)->text(), "AirPods Pro");
    EXPECT_EQ(editor->sharedLabel(2)->symbol(), "headphones");
    EXPECT_TRUE(editor->noSharedOutputs()->isHidden());

    model.sharedOutputDevices.set({});
    // The row is still shared, so the list stays in place and the note replaces the labels.
    EXPECT_FALSE(editor->sharedLabel(1));
    EXPECT_EQ(editor->summary()->text(), "No shared outputs selected.");
    EXPECT_EQ(textColor(editor->summary()), amber);
    EXPECT_FALSE(editor->noSharedOutputs()->isHidden());
    EXPECT_EQ(editor->noSharedOutputs()->text(), "No shared outputs selected");
    EXPECT_EQ(textColor(editor->noSharedOutputs()), amber);
}

TEST_F(AppOutputRouteEditorTest, ThePickerAsksTheModelAndShowsItsAnswer) {
    auto editor = editorFor({});
    EXPECT_EQ(editor->title()->text(), "Outputs for Music");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(editor->picker())->text(QAccessible::Name), "Output routing");
    // Segment 0 is the shared route and segment 1 the custom one.
    EXPECT_EQ(editor->picker()->selection(), 0);

    // Nothing to start a custom route from: the model leaves the route shared.
    editor->picker()->segment(1)->click();
    EXPECT_EQ(model.calls, std::vector<std::string>{"customiseOutputs(Music)"});
    // The click alone does not move the picker: the row's list is still empty, so the selection is
    // 0 again.
    EXPECT_EQ(editor->picker()->selection(), 0);
    EXPECT_TRUE(editor->customList()->isHidden());

    // The model fills the route: the lower part turns into check boxes in place.
    model.answer = [&](const std::string& call) {
        if (call == "customiseOutputs(Music)") row->preferredOutputDeviceUIDs.set({"builtin"});
        if (call == "setOutputs([], Music)") row->preferredOutputDeviceUIDs.set({});
    };
    editor->picker()->segment(1)->click();
    EXPECT_EQ(editor->picker()->selection(), 1);
    EXPECT_FALSE(editor->customList()->isHidden());
    EXPECT_TRUE(editor->sharedList()->isHidden());
    EXPECT_TRUE(editor->checkBox(1)->isChecked());

    editor->picker()->segment(0)->click();
    // Only the last call is compared, since both earlier clicks on segment 1 are in the list as
    // well.
    EXPECT_EQ(model.calls.back(), "setOutputs([], Music)");
    EXPECT_EQ(editor->picker()->selection(), 0);
    EXPECT_FALSE(editor->sharedList()->isHidden());
}

TEST_F(AppOutputRouteEditorTest, TheListIsThirtyEightPerRowAndFourUpTo240) {
    std::vector<AudioDeviceInfo> fourteen;
    for (std::uint32_t i = 0; i < 14; ++i) fourteen.push_back(outputDevice(10 + i, "Output", "output-" + std::to_string(i)));
    // Two rows give 2 * 38 + 4 = 80 and three give 118. Fourteen devices and one disconnected
    // output would need 15 * 38 + 4 = 574, so the list stops at 240.
    const std::vector<std::tuple<std::vector<AudioDeviceInfo>, std::vector<std::string>, int>> cases{
        {{speakers, phones}, {"phones"}, 80},
        {{speakers, phones}, {"phones", "gone"}, 118},  // a disconnected output is a row too
        {fourteen, {"output-1", "gone"}, 240},
    };
    for (const auto& [devices, selected, height] : cases) {
        // Set before the editor is built, so each height comes from a first layout and not from an
        // update.
        model.setDevices(devices);
        auto editor = editorFor(selected);
        EXPECT_EQ(editor->customList()->height(), height) << devices.size() << " devices";
    }
}
