/*
 * Checks the device cards of OutputDevicesView against a fake routing model, in both directions.
 * The fixture publishes devices, sharing, disabled state, volumes and sync delays, and the tests
 * compare each card's widgets with them. Keys, clicks and accessibility actions on a card must
 * turn into calls recorded in model.calls. Where a test needs the model to react, it installs
 * model.answer, which publishes a new value during the call, and the card is then expected to show
 * that published value. The remaining tests cover rows being kept, reordered or removed as the
 * list changes.
 */
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QScrollArea>

#include "platform/coreaudio/AudioTypes.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/HRAccentSwitch.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/controls/SyncDelaySlider.h"
#include "ui/design/DeviceKindTile.h"
#include "ui/mixer/OutputDevicesView.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

// The first argument is the id that keys volumes, delays and row(); the third is the UID, used by
// the disabled set and by setOutputEnabled. The transport code affects the card too: the built-in
// speakers are shown as "Built-in" and get a laptop symbol.
const AudioDeviceInfo speakers = outputDevice(10, "MacBook Pro Speakers", "builtin", platform::fourCC("bltn"));
const AudioDeviceInfo phones = outputDevice(11, "AirPods Pro", "phones", platform::fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(12, "USB Audio CODEC", "usb");
const AudioDeviceInfo display = outputDevice(13, "Studio Display", "display", platform::fourCC("hdmi"));

// Four devices: the built-in speakers shared, the headphones with a sync delay, a USB device the
// model holds no volume for yet, and a disabled display.
class OutputDevicesViewTest : public ::testing::Test {
protected:
    // Runs before a test creates its view, so this is the state the view is built from. The views
    // are locals of the test bodies and therefore go away before the model does.
    OutputDevicesViewTest() {
        model.setDevices({speakers, phones, usb, display});
        model.sharedOutputDevices.set({speakers});
        model.disabledOutputDeviceUIDs.set({"display"});
        model.deviceVolumes.set({{10, 0.62}, {11, 0.35}, {13, 0.8}});
        // Devices without an entry here are expected to read "0 ms", unlike a missing volume,
        // which shows a dash.
        model.syncDelays.set({{11, 120}});
    }


    FakeMixerRoutingModel model;
};

// Qt owns the returned interface and keeps it in its cache, so callers must not delete it.
QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

}  // namespace

TEST_F(OutputDevicesViewTest, EachCardShowsItsDevicesStateFromTheModel) {
    // What one card should show. The volume and sync sliders have separate flags because a device
    // can lack a volume and still accept a delay.
    struct Case {
        AudioDeviceInfo device;
        QString name, pill, pillTooltip, symbol, percent, readout;
        bool active, volumeUsable, syncUsable, switchOn;
    };
    // Listed in the order the fixture publishes the devices, since row i is compared with case i.
    // The USB device is enabled but has no volume, so just its volume slider is off; the disabled
    // display has both sliders off yet still shows its stored 0.8 as 80%.
    const std::vector<Case> cases{
        {speakers, "Built-in", "Shared", "", "laptopcomputer", "62%", "0 ms", true, true, true, true},
        {phones, "AirPods Pro", "Not shared", "Available for custom outputs.", "headphones", "35%", "120 ms", false, true, true, true},
        {usb, "USB Audio CODEC", "Not shared", "Available for custom outputs.", "cable.connector", "\u2014", "0 ms", false,
         false, true, true},
        {display, "Studio Display", "Disabled", "", "display", "80%", "0 ms", false, false, false, false},
    };
    OutputDevicesView view(model);
    ASSERT_FALSE(view.showsEmptyState());
    // A count mismatch must end the test here, because the loop indexes both lists together.
    ASSERT_EQ(view.rows().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name.toStdString());
        OutputDeviceRow* row = view.rows()[i];
        // Lookup by position and by device id must lead to the same row object.
        EXPECT_EQ(row, view.row(test.device.id));
        EXPECT_EQ(row->state().device, test.device);
        EXPECT_EQ(row->isActive(), test.active);
        EXPECT_EQ(row->tile()->isActive(), test.active);
        EXPECT_EQ(row->tile()->symbol(), test.symbol);
        EXPECT_EQ(row->nameLabel()->text(), test.name);
        EXPECT_EQ(row->pillView()->accessibleName(), test.pill);
        EXPECT_EQ(row->pillView()->toolTip(), test.pillTooltip);
        EXPECT_EQ(row->enabledSwitch()->isOn(), test.switchOn);
        EXPECT_EQ(row->volumeSlider()->isEnabled(), test.volumeUsable);
        EXPECT_EQ(row->percentLabel()->text(), test.percent);
        EXPECT_EQ(row->syncSlider()->isEnabled(), test.syncUsable);
        EXPECT_EQ(row->syncReadout()->text(), test.readout);
        // Checked for the disabled display as well: its switch is the way to turn the device back
        // on.
        EXPECT_TRUE(row->enabledSwitch()->isEnabled()) << "the switch stays usable";
    }
    EXPECT_EQ(view.row(12)->percentLabel()->toolTip(), "Volume control unavailable");
    // With no volume known the slider rests at 0, and the dash with its tooltip tells that apart
    // from a real volume of 0%.
    EXPECT_DOUBLE_EQ(view.row(12)->volumeSlider()->value(), 0);
}

TEST_F(OutputDevicesViewTest, ABuiltInSpeakerIsCalledBuiltInInEveryTextAndLabel) {
    OutputDevicesView view(model);
    OutputDeviceRow* row = view.row(10);
    EXPECT_EQ(accessible(row)->text(QAccessible::Name), "Built-in");
    EXPECT_EQ(accessible(row->enabledSwitch())->text(QAccessible::Name), "Enable Built-in");
    EXPECT_EQ(row->volumeRow()->toolTip(), "Adjust volume for Built-in.");
    // The names are read from the inner control and slider, the same widgets that the key presses
    // in the later tests are sent to.
    EXPECT_EQ(accessible(row->volumeSlider()->control())->text(QAccessible::Name), "Built-in volume");
    EXPECT_EQ(accessible(row->syncSlider()->slider())->text(QAccessible::Name), "Built-in sync delay");
    EXPECT_EQ(row->enabledSwitch()->toolTip(), "Enable or disable this output.");
    EXPECT_EQ(row->syncRow()->toolTip(), "Align this output with other devices. Arrow keys adjust by 1 ms.");
}

TEST_F(OutputDevicesViewTest, EveryChangeCallsTheModelAtOnceWithTheRowsDevice) {
    // The model publishes each change before the call returns, as the coordinator does.
    model.answer = [this](const std::string& call) {
        // Copies the current map, replaces the entry for device 11 and publishes the result, so
        // other devices keep their values. prefix is the length of the call text before the
        // number, and std::stod stops at the closing bracket: "setSyncDelay(11, 119.000000)" read
        // from position 17 gives 119.
        const auto publish = [&](platform::Published<std::map<std::uint32_t, double>>& values, std::size_t prefix) {
            auto changed = values();
            changed[11] = std::stod(call.substr(prefix));
            values.set(changed);
        };
        if (call.starts_with("setSyncDelay(11, ")) publish(model.syncDelays, 17);
        // The text up to the number is 20 characters long here.
        if (call.starts_with("setDeviceVolume(11, ")) publish(model.deviceVolumes, 20);
    };
    OutputDevicesView view(model);
    OutputDeviceRow* phonesRow = view.row(11);

    // The answer above ignores this call, so the device stays enabled in the model and its sliders
    // go on accepting the keys that follow.
    phonesRow->enabledSwitch()->click();
    testsupport::key(phonesRow->volumeSlider()->control(), Qt::Key_Right);
    // Every press steps from the value just published: 120 becomes 119, then 118, then 117.
    for (int i = 0; i < 3; ++i) testsupport::key(phonesRow->syncSlider()->slider(), Qt::Key_Left);
    // The size of a volume step isn't fixed here; the test takes what the model now holds and
    // requires the slider, the label and the recorded call to agree with it.
    const double stepped = model.deviceVolumes().at(11);
    EXPECT_GT(stepped, 0.35);
    EXPECT_DOUBLE_EQ(phonesRow->volumeSlider()->value(), stepped);
    EXPECT_EQ(phonesRow->percentLabel()->text(), HRPercentLabel::format(stepped, true));
    // The exact list also shows that published values don't echo back: a row that wrote to the
    // model on being updated would add further calls.
    EXPECT_EQ(model.calls, (std::vector<std::string>{
                               "setOutputEnabled(false, phones)",
                               "setDeviceVolume(11, " + std::to_string(stepped) + ")",
                               "setSyncDelay(11, 119.000000)",
                               "setSyncDelay(11, 118.000000)",
                               "setSyncDelay(11, 117.000000)",
                           }));
    EXPECT_EQ(phonesRow->syncReadout()->text(), "117 ms") << "the read-out shows what the model published";

    // Assistive technology flips the switch the way a click does.
    model.calls.clear();
    QAccessibleInterface* toggle = accessible(view.row(10)->enabledSwitch());
    EXPECT_EQ(toggle->role(), QAccessible::Button);
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_TRUE(toggle->state().checked);
    toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model.calls, std::vector<std::string>{"setOutputEnabled(false, builtin)"});
}

TEST_F(OutputDevicesViewTest, ADisabledDevicesSlidersIgnoreInputButItsSwitchTurnsItBackOn) {
    // Plays the model's part: the empty set means the display is no longer disabled, and the card
    // has to pick that up from the publication.
    model.answer = [this](const std::string& call) {
        if (call == "setOutputEnabled(true, display)") model.disabledOutputDeviceUIDs.set({});
    };
    OutputDevicesView view(model);
    view.resize(464, 600);
    view.show();
    OutputDeviceRow* row = view.row(13);
    // The press positions below depend on the widgets' sizes, so the test waits until layout has
    // given the slider a width.
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return row->volumeSlider()->width() > 0; }));

    testsupport::key(row->volumeSlider()->control(), Qt::Key_Right);
    testsupport::key(row->syncSlider()->slider(), Qt::Key_Right);
    // Half the slider's width, so the press falls on the slider and an enabled one would have
    // something to react to.
    const QPointF middle(row->syncSlider()->slider()->width() / 2.0, 12);
    testsupport::press(row->syncSlider()->slider(), middle);
    testsupport::release(row->syncSlider()->slider(), middle);
    EXPECT_TRUE(model.calls.empty());

    // Only the capsule is the switch: a click on its label does nothing.
    HRAccentSwitch* toggle = row->enabledSwitch();
    // Two pixels from the left edge, where the label is.
    const QPoint onLabel(2, toggle->height() / 2);
    testsupport::press(toggle, onLabel);
    testsupport::release(toggle, onLabel);
    EXPECT_TRUE(model.calls.empty());
    // Taken from the capsule's own rectangle, because the centre of the whole widget could fall
    // outside it.
    const QPointF onCapsule = toggle->capsuleRect().center();
    testsupport::press(toggle, onCapsule);
    testsupport::release(toggle, onCapsule);
    EXPECT_EQ(model.calls, std::vector<std::string>{"setOutputEnabled(true, display)"});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(row->volumeSlider()->isEnabled());
    EXPECT_TRUE(row->syncSlider()->isEnabled());
    // Enabling doesn't share: the display isn't in the shared list, so its pill goes from
    // "Disabled" to "Not shared".
    EXPECT_EQ(row->pillView()->accessibleName(), "Not shared");
}

TEST_F(OutputDevicesViewTest, AVolumeArrivingLaterFillsTheSameRowWithoutMovingAnything) {
    OutputDevicesView view(model);
    view.resize(464, 700);
    view.show();
    OutputDeviceRow* row = view.row(12);
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return row->percentLabel()->width() > 0; }));
    // Taken after the first layout, so a difference later can come just from the volume's arrival.
    const QRect rowBefore = row->geometry();
    const QRect sliderBefore = row->volumeSlider()->geometry();
    const QRect labelBefore = row->percentLabel()->geometry();

    auto volumes = model.deviceVolumes();
    volumes[12] = 0.5;
    model.deviceVolumes.set(volumes);
    // Lets a queued layout run first; otherwise the geometry comparisons could pass before a shift
    // had happened.
    QApplication::processEvents();
    // The same pointer means that the row was updated in place and not rebuilt.
    EXPECT_EQ(view.row(12), row);
    EXPECT_TRUE(row->volumeSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(row->volumeSlider()->value(), 0.5);
    EXPECT_EQ(row->percentLabel()->text(), "50%");
    EXPECT_EQ(row->percentLabel()->toolTip(), QString());
    EXPECT_EQ(row->geometry(), rowBefore);
    EXPECT_EQ(row->volumeSlider()->geometry(), sliderBefore);
    EXPECT_EQ(row->percentLabel()->geometry(), labelBefore);
    EXPECT_TRUE(model.calls.empty()) << "showing the model's volume writes nothing back";
}

TEST_F(OutputDevicesViewTest, RowsFollowTheListByDeviceAndAnEmptyListShowsTheHint) {
    OutputDevicesView view(model);
    // Keeps the row pointers in the fixture's order: speakers, phones, USB, display.
    const std::vector<OutputDeviceRow*> before = view.rows();

    model.setDevices({display, usb, speakers, phones});  // reordered
    // Rows move with their devices: the display, published last before, now comes first and must
    // still be the object at index 3.
    EXPECT_EQ(view.rows(), (std::vector<OutputDeviceRow*>{before[3], before[2], before[0], before[1]}));

    model.setDevices({usb, outputDevice(20, "Living Room", "airplay", platform::fourCC("airp"))});
    ASSERT_EQ(view.rows().size(), 2u);
    // The USB row survives the removal of its neighbours. The old pointers of removed devices are
    // not used again, as their rows may be gone.
    EXPECT_EQ(view.rows()[0], before[2]);
    EXPECT_EQ(view.rows()[1]->tile()->symbol(), "airplayaudio");

    model.setDevices({});
    EXPECT_TRUE(view.showsEmptyState());
    const auto texts = view.emptyState()->findChildren<QLabel*>();
    QStringList shown;
    for (QLabel* label : texts) shown << label->text();
    // The comparison depends on order, so the title has to come before the hint.
    EXPECT_EQ(shown, (QStringList{"No output devices", "Enable \u201CShow Virtual Audio Devices\u201D in Settings."}));

    // The hint must give way again once a device returns.
    model.setDevices({phones});
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.rows().size(), 1u);
}
