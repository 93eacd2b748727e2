#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>

#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/DeviceLabel.h"
#include "ui/routing/RoutingScrollArea.h"
#include "ui/routing/SharedOutputEditor.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

const AudioDeviceInfo a = outputDevice(1, "Desk Speakers", "desk");
const AudioDeviceInfo b = outputDevice(2, "Headphones", "phones");
const AudioDeviceInfo c = outputDevice(3, "Studio Display", "display:output");  // disabled below

std::vector<AudioDeviceInfo> only(const std::set<std::uint32_t>& ids) {
    std::vector<AudioDeviceInfo> devices;
    for (const auto& device : {a, b, c}) {
        if (ids.contains(device.id)) devices.push_back(device);
    }
    return devices;
}

}  // namespace

// Every box of the editor: ticked when shared; not clickable when its output is disabled or when it
// is the only shared output; a click toggles a master output while the system output is taken over
// at the moment of the click, and otherwise selects the system output.
TEST(SharedOutputEditor, CheckBoxesFollowTheSharedOutputsAndClicksAskTheTakeoverStateAtTheClick) {
    struct Case {
        std::set<std::uint32_t> shared;
        bool takeoverWhenDrawn;
        bool takeoverAtClick;
        std::uint32_t device;
        bool ticked;
        bool clickable;
        std::optional<std::string> call;
    };
    const std::vector<Case> cases{
        // One shared output, not taken over: it cannot be unticked; another moves the single tick.
        {{1}, false, false, 1, true, false, std::nullopt},
        {{1}, false, false, 2, false, true, "selectSystemOutput(2)"},
        // A disabled output cannot be ticked.
        {{1}, false, false, 3, false, false, std::nullopt},
        // Taken over with two master outputs: both can be removed.
        {{1, 2}, true, true, 1, true, true, "toggleMasterOutput(1)"},
        {{1, 2}, true, true, 2, true, true, "toggleMasterOutput(2)"},
        {{1}, true, true, 2, false, true, "toggleMasterOutput(2)"},
        {{1}, true, true, 1, true, false, std::nullopt},
        // A shared output that became disabled stays ticked and cannot be unticked.
        {{1, 3}, true, true, 3, true, false, std::nullopt},
        {{1, 3}, true, true, 1, true, true, "toggleMasterOutput(1)"},
        // No shared output: nothing is held back on that account.
        {{}, false, false, 1, false, true, "selectSystemOutput(1)"},
        {{}, false, false, 3, false, false, std::nullopt},
        // The takeover changed between drawing and clicking: the click follows the present.
        {{1, 2}, false, true, 2, true, true, "toggleMasterOutput(2)"},
        {{1, 2}, true, false, 2, true, true, "selectSystemOutput(2)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "device " << test.device << ", " << test.shared.size() << " shared, takeover "
                                        << test.takeoverWhenDrawn << "/" << test.takeoverAtClick);
        FakeMixerRoutingModel model;
        model.setDevices({a, b, c});
        model.disabledOutputDeviceUIDs.set({"display"});  // matches c once normalised
        model.sharedOutputDevices.set(only(test.shared));
        model.isSystemTakeoverActive.set(test.takeoverWhenDrawn);
        SharedOutputEditor editor(model, [] {});
        DeviceCheckBox* box = editor.checkBox(test.device);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), test.ticked);
        EXPECT_EQ(box->isEnabled(), test.clickable);
        EXPECT_EQ(box->label()->disabledNote()->isHidden(), test.device != 3);

        model.isSystemTakeoverActive.set(test.takeoverAtClick);
        box->click();
        EXPECT_EQ(model.calls, test.call ? std::vector<std::string>{*test.call} : std::vector<std::string>{});
        EXPECT_EQ(box->isChecked(), test.ticked);  // a click alone changes nothing on screen
    }
}

TEST(SharedOutputEditor, ShowsWhatTheModelPublishesInTheSameBoxes) {
    FakeMixerRoutingModel model;
    model.setDevices({a, b});
    model.sharedOutputDevices.set({a});
    // The system output moves to the clicked device, as the real model reports it.
    model.answer = [&](const std::string& call) {
        if (call == "selectSystemOutput(2)") model.sharedOutputDevices.set({b});
    };
    SharedOutputEditor editor(model, [] {});
    DeviceCheckBox* boxA = editor.checkBox(1);
    DeviceCheckBox* boxB = editor.checkBox(2);
    bool toggledSignal = false;
    QObject::connect(boxB, &QAbstractButton::toggled, [&] { toggledSignal = true; });

    boxB->click();
    EXPECT_EQ(editor.checkBox(1), boxA);
    EXPECT_EQ(editor.checkBox(2), boxB);
    EXPECT_FALSE(boxA->isChecked());
    EXPECT_TRUE(boxA->isEnabled());
    EXPECT_TRUE(boxB->isChecked());
    EXPECT_FALSE(boxB->isEnabled());  // the only shared output now
    EXPECT_FALSE(toggledSignal);       // shown with signals blocked

    // A device appearing gets a box of its own; the others stay.
    model.setDevices({a, b, c});
    EXPECT_EQ(editor.checkBox(1), boxA);
    ASSERT_TRUE(editor.checkBox(3));
    EXPECT_EQ(editor.checkBox(3)->label()->name()->text(), "Studio Display");
}

TEST(SharedOutputEditor, TheListIsThirtyEightPerDeviceAndFourUpTo240) {
    for (const auto& [count, height] : std::vector<std::pair<std::size_t, int>>{{0, 4}, {1, 42}, {5, 194}, {6, 232}, {12, 240}}) {
        FakeMixerRoutingModel model;
        std::vector<AudioDeviceInfo> devices;
        for (std::size_t i = 0; i < count; ++i) devices.push_back(outputDevice(10 + i, "Output", "output-" + std::to_string(i)));
        model.setDevices(devices);
        SharedOutputEditor editor(model, [] {});
        EXPECT_EQ(editor.list()->height(), height) << count << " devices";
    }
}

TEST(SharedOutputEditor, ABoxReadsAsACheckBoxNamedAfterItsDevice) {
    const AudioDeviceInfo builtIn = outputDevice(1, "MacBook Pro Speakers", "builtin", platform::fourCC("bltn"));
    FakeMixerRoutingModel model;
    model.setDevices({builtIn, b});
    model.sharedOutputDevices.set({b});
    model.disabledOutputDeviceUIDs.set({"builtin"});
    SharedOutputEditor editor(model, [] {});

    QAccessibleInterface* speakers = QAccessible::queryAccessibleInterface(editor.checkBox(1));
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->role(), QAccessible::CheckBox);
    EXPECT_EQ(speakers->text(QAccessible::Name), "Built-in");
    EXPECT_EQ(speakers->text(QAccessible::Description), "Disabled");
    EXPECT_FALSE(speakers->state().checked);
    EXPECT_TRUE(speakers->state().disabled);

    QAccessibleInterface* phones = QAccessible::queryAccessibleInterface(editor.checkBox(2));
    EXPECT_TRUE(phones->state().checked);
    EXPECT_TRUE(phones->state().disabled);  // the only shared output
    phones->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(model.calls.empty());

    model.sharedOutputDevices.set({builtIn, b});
    EXPECT_FALSE(phones->state().disabled);
    phones->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.calls, std::vector<std::string>{"selectSystemOutput(2)"});
}
