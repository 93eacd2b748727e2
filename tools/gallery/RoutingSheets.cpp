/*
 * Pictures the shared outputs card, its two popovers, and an application's route control and
 * editor, one row per routing situation. Each row starts with a model from makeModel, gets its
 * special values set on it, and then goes to shown(), which builds the widget and ties the life of
 * the model to it. The helpers framed() and sized() stand in for the panel around a view: one
 * places a popover inside the sheet, the other fixes the width. Devices, overrides and routes are
 * linked only by UID strings and numbers, which have to agree across the fixtures.
 */
#include <memory>

#include "gallery/Gallery.h"
#include "platform/coreaudio/AudioTypes.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/routing/AppOutputRouteControl.h"
#include "ui/routing/AppOutputRouteEditor.h"
#include "ui/routing/OutputOverridesEditor.h"
#include "ui/routing/RoutingPopover.h"
#include "ui/routing/SharedOutputEditor.h"
#include "ui/routing/SharedOutputRoutingCard.h"
#include "ui/support/FakeMixerRoutingModel.h"

namespace harlune::gallery {

using namespace harlune::ui;
using harlune::platform::fourCC;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

// The panel's width less its margins, and the card's less its padding.
constexpr int cardWidth = 440;
// With the panel at its opening width of 480, the margins take 40, which leaves 440 for a card,
// and the card's padding takes another 24.
constexpr int routeControlWidth = 416;

// Each device has a number and a UID, and the states below refer to it by either: 12 and
// "usb-codec" both mean `usb`. Changing one of them here means changing its uses further down.
const AudioDeviceInfo speakers = outputDevice(10, "MacBook Pro Speakers", "BuiltInSpeakerDevice", fourCC("bltn"));
const AudioDeviceInfo headphones = outputDevice(11, "AirPods Pro", "airpods:output", fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(12, "USB Audio CODEC", "usb-codec", fourCC("usb "));
const AudioDeviceInfo display = outputDevice(13, "Studio Display", "display-hdmi", fourCC("hdmi"));
const AudioDeviceInfo livingRoom = outputDevice(14, "Living Room", "airplay-living", fourCC("airp"));
const AudioDeviceInfo loopback = outputDevice(15, "Loopback Bus", "loopback-bus", fourCC("virt"));
const AudioDeviceInfo longName =
    outputDevice(16, "Conference Room Ceiling Speaker Array for the Second Floor East Wing", "ceiling-array", fourCC("usb "));

// Sets the two lists independently and does not check that the shared devices are among the
// connected ones.
std::shared_ptr<FakeMixerRoutingModel> makeModel(const std::vector<AudioDeviceInfo>& devices,
                                                 const std::vector<AudioDeviceInfo>& shared) {
    auto model = std::make_shared<FakeMixerRoutingModel>();
    model->setDevices(devices);
    model->sharedOutputDevices.set(shared);
    return model;
}

// `view` made on `model`, which it keeps.
template <class Make>
QWidget* shown(const std::shared_ptr<FakeMixerRoutingModel>& model, Make make) {
    QWidget* view = make(*model);
    keepAlive(view, model);
    return view;
}

// Numbers start at 100 to stay clear of the fixed devices, and names count from 1: the first is
// device 100, "Output 1", with UID "output-1".
std::vector<AudioDeviceInfo> manyDevices(std::size_t count) {
    std::vector<AudioDeviceInfo> devices;
    for (std::size_t i = 0; i < count; ++i) {
        devices.push_back(outputDevice(static_cast<std::uint32_t>(100 + i), "Output " + std::to_string(i + 1),
                                       "output-" + std::to_string(i + 1)));
    }
    return devices;
}

// An editor in its popover's frame, laid into the sheet instead of floating.
QWidget* framed(QWidget* editor) {
    auto* popover = new RoutingPopover(editor, nullptr);
    // Turns the popover from a window of its own into an ordinary widget that the grid can place.
    // Changing the flags of a window hides it, so this comes before open().
    popover->setWindowFlags(Qt::Widget);
    popover->open();
    return popover;
}

// A view as wide as the panel gives it and as high as it then needs.
QWidget* sized(QWidget* view, int width) {
    // Wrapped text needs more height at a smaller width, so the height is asked for at this exact
    // width when the view supports it. Otherwise the size hint has to do.
    view->setFixedSize(width, view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height());
    return view;
}

using Model = std::shared_ptr<FakeMixerRoutingModel>;

QWidget* card(const Model& model) {
    return shown(model, [](auto& m) { return sized(new SharedOutputRoutingCard(m, [] {}), cardWidth); });
}

// Covers the card from no output to several, then overrides and undo, first apart and then
// together. Each row has its own model, so a value set for one cannot show up in another.
void cards(Rows& rows) {
    const std::vector<AudioDeviceInfo> devices{speakers, headphones, usb, display};
    rows.add("no shared output", card(makeModel(devices, {})));
    rows.add("one output", card(makeModel(devices, {speakers})));
    rows.add("three outputs", card(makeModel(devices, {speakers, headphones, usb})));

    const Model overrides = makeModel(devices, {speakers});
    overrides->customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true},
                                          {"org.example.radio", "Radio", {"usb-codec", "airpods:output", "display-hdmi"}, false}});
    rows.add("with overrides", card(overrides));

    const Model undo = makeModel(devices, {speakers});
    undo->canUndoOutputRouting.set(true);
    undo->routingActionMessage.set("All apps use shared outputs.");
    rows.add("with undo", card(undo));

    const Model failed = makeModel(devices, {speakers});
    failed->customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true}});
    failed->canUndoOutputRouting.set(true);
    failed->routingActionMessage.set("Some outputs could not be changed.");
    rows.add("overrides and undo", card(failed));

    // The undo flag and its message are separate values, so the card can be asked to offer undo
    // with no text to go with it.
    const Model noMessage = makeModel(devices, {speakers});
    noMessage->canUndoOutputRouting.set(true);
    rows.add("undo without a message", card(noMessage));

    rows.add("long names wrap", card(makeModel({speakers, longName, display}, {speakers, longName, display, headphones})));
}

QWidget* sharedOutputEditor(const Model& model) {
    return shown(model, [](auto& m) { return framed(new SharedOutputEditor(m, [] {})); });
}

void sharedOutputEditors(Rows& rows) {
    const Model system = makeModel({speakers, headphones, usb, display}, {speakers});
    // Here the disabled device is not among the shared outputs; in the next state "usb-codec" is
    // both shared and disabled.
    system->disabledOutputDeviceUIDs.set({"usb-codec"});
    rows.add("system output, one disabled", sharedOutputEditor(system));

    const Model takenOver = makeModel({speakers, headphones, usb, display, longName}, {speakers, usb});
    takenOver->isSystemTakeoverActive.set(true);
    takenOver->disabledOutputDeviceUIDs.set({"usb-codec"});
    rows.add("taken over, a shared output disabled", sharedOutputEditor(takenOver));

    rows.add("no shared output", sharedOutputEditor(makeModel({speakers, headphones}, {})));

    // Underscores instead of spaces leave no word boundary to wrap at, unlike `longName`, which
    // has plenty.
    const AudioDeviceInfo unbroken = outputDevice(17, "Thunderbolt_Audio_Interface_Rack_Unit_07_Second_Floor_East", "rack-07");
    const Model noSpaces = makeModel({speakers, unbroken}, {speakers});
    noSpaces->disabledOutputDeviceUIDs.set({"rack-07"});
    rows.add("a name without spaces", sharedOutputEditor(noSpaces));

    const auto twelve = manyDevices(12);
    // Indexes 0 and 3 share "Output 1" and "Output 4", so the chosen devices are not next to each
    // other in the list.
    rows.add("twelve devices", sharedOutputEditor(makeModel(twelve, {twelve[0], twelve[3]})));
}

QWidget* overridesEditor(const Model& model) {
    return shown(model, [](auto& m) { return framed(new OutputOverridesEditor(m)); });
}

void overridesEditors(Rows& rows) {
    rows.add("none", overridesEditor(makeModel({speakers}, {speakers})));

    const Model two = makeModel({speakers}, {speakers});
    two->customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true},
                                    {"org.example.radio", "Radio Player with a Rather Long Application Name",
                                     {"usb-codec", "airpods:output", "display-hdmi"}, false}});
    two->canUndoOutputRouting.set(true);
    rows.add("two, one saved, undo", overridesEditor(two));

    const Model five = makeModel({speakers}, {speakers});
    std::vector<AppOutputOverride> overrides;
    for (int i = 1; i <= 5; ++i) {
        // The last field alternates: true for App 2 and App 4, false for 1, 3 and 5.
        overrides.push_back({"org.example.app" + std::to_string(i), "App " + std::to_string(i), {"usb-codec"}, i % 2 == 0});
    }
    five->customOutputOverrides.set(overrides);
    rows.add("five", overridesEditor(five));
}

// One state of an application's route: its name in the sheet, the model and the row.
struct Route {
    QString name;
    Model model;
    std::shared_ptr<AppAudioState> row;
};

// Builds new models and rows on each call, so the sheets of controls and of editors share no
// state. The local FakeRows ends with the function, and the shared pointer in each Route keeps its
// row alive beyond that.
std::vector<Route> routes() {
    testsupport::FakeRows rows;
    const std::vector<AudioDeviceInfo> visible{speakers, headphones, usb, display};
    std::vector<AudioDeviceInfo> all = visible;
    all.push_back(loopback);  // hidden from the list
    const auto model = [&](const std::vector<AudioDeviceInfo>& shared) {
        Model made = makeModel(visible, shared);
        // Replaces the full list after makeModel has set the visible one, so the loopback device
        // is known to the model without being listed.
        made->allOutputDevices.set(all);
        return made;
    };
    std::vector<Route> made;
    made.push_back({"shared", model({speakers, headphones}), rows.make("Music")});
    // The strings are the UIDs chosen for the application and the numbers are device numbers: 12
    // is `usb` and 15 is `loopback`.
    made.push_back({"custom", model({speakers}), rows.make("Music", {"usb-codec", "loopback-bus"}, {12, 15})});

    const Model problem = model({speakers});
    problem->disabledOutputDeviceUIDs.set({"display-hdmi"});
    // Three UIDs but one number: the display is disabled and "unplugged-dac" belongs to no device,
    // which leaves only 12, the USB device.
    made.push_back({"custom, disabled and disconnected", problem,
                    rows.make("Music", {"display-hdmi", "usb-codec", "unplugged-dac"}, {12})});

    made.push_back({"no shared outputs", model({}), rows.make("Music")});
    made.push_back({"only output unplugged", model({speakers}), rows.make("Music", {"unplugged-dac"})});

    const Model wide = model({speakers, longName});
    // The helper always starts from the four visible devices, which do not include `longName`, so
    // the list is replaced with one that does.
    wide->setDevices({speakers, longName, usb});
    made.push_back(
        {"long names wrap", wide, rows.make("Conference Recorder with a Long Name", {"ceiling-array", "usb-codec"}, {16, 12})});
    return made;
}

void routeControls(Rows& rows) {
    const auto control = [](const Route& route) {
        return shown(route.model, [&](auto& m) { return sized(new AppOutputRouteControl(route.row, m), routeControlWidth); });
    };
    const std::vector<Route> all = routes();
    for (const Route& route : all) rows.add(route.name, control(route));
    // Index 1 is the "custom" route, so reordering routes() would change this row. A second
    // control is built on the same model, which keeps the unfocused one in the sheet for
    // comparison. The cast holds because shown() and sized() return the very widget they were
    // given.
    auto* focused = static_cast<AppOutputRouteControl*>(control(all[1]));
    rows.add("custom, keyboard focus", focused);
    rows.focus(focused->routeButton());
}

void routeEditors(Rows& rows) {
    // The vector returned by routes() lives until the loop ends, and each lambda is called at
    // once, so capturing `route` by reference works.
    for (const Route& route : routes()) {
        rows.add(route.name, shown(route.model, [&](auto& m) { return framed(new AppOutputRouteEditor(route.row, m)); }));
    }
}

}  // namespace

// Runs the fill functions anew for each theme, so each sheet has its own models and widgets. The
// width of 0 sets no minimum, because the cards and route controls already have fixed widths and
// the popovers bring their own size.
void addRoutingSheets(Gallery& gallery) {
    for (HRAppearance theme : allAppearances) {
        gallery.sheet("shared-output-card", theme, 0, cards);
        gallery.sheet("shared-output-editor", theme, 0, sharedOutputEditors);
        gallery.sheet("output-overrides-editor", theme, 0, overridesEditors);
        gallery.sheet("route-control", theme, 0, routeControls);
        gallery.sheet("route-editor", theme, 0, routeEditors);
    }
}

}  // namespace harlune::gallery
