/*
 * Fills gallery sheets with the routing views, laid out in one state after another for each
 * appearance. A sheet function takes fake models from one store, sets them to a state, builds the
 * real view on them and adds it as a named row. The state goes in before the view is constructed.
 * Models and app rows outlive the functions that make them, because the views keep working on them
 * after the sheet is filled.
 */
#include <deque>

#include "gallery/Gallery.h"
#include "platform/coreaudio/AudioTypes.h"
#include "ui/AppOutputRouteControl.h"
#include "ui/AppOutputRouteEditor.h"
#include "ui/OutputOverridesEditor.h"
#include "ui/RoutingPopover.h"
#include "ui/SharedOutputEditor.h"
#include "ui/SharedOutputRoutingCard.h"
#include "ui/support/FakeMixerRoutingModel.h"

namespace harlune::gallery {

using namespace harlune::ui;
using harlune::platform::fourCC;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

// The panel's width less its margins, and the card's less its padding.
constexpr int cardWidth = 440;
// 24 less than `cardWidth`, so a change to one needs a matching change to the other.
constexpr int routeControlWidth = 416;

// The sheets below refer to these devices by literal UID and number as well as by variable:
// "usb-codec" and 12 both mean `usb`. Change an entry here and those literals must follow.
const AudioDeviceInfo speakers = outputDevice(10, "MacBook Pro Speakers", "BuiltInSpeakerDevice", fourCC("bltn"));
const AudioDeviceInfo headphones = outputDevice(11, "AirPods Pro", "airpods:output", fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(12, "USB Audio CODEC", "usb-codec", fourCC("usb "));
const AudioDeviceInfo display = outputDevice(13, "Studio Display", "display-hdmi", fourCC("hdmi"));
const AudioDeviceInfo livingRoom = outputDevice(14, "Living Room", "airplay-living", fourCC("airp"));
const AudioDeviceInfo loopback = outputDevice(15, "Loopback Bus", "loopback-bus", fourCC("virt"));
const AudioDeviceInfo longName =
    outputDevice(16, "Conference Room Ceiling Speaker Array for the Second Floor East Wing", "ceiling-array", fourCC("usb "));

// Models and rows of the sheets.
struct Models {
    // A deque keeps references to its elements valid when `emplace_back` adds more. A vector would
    // move the models on growth and leave earlier views with dangling references.
    std::deque<FakeMixerRoutingModel> models;
    testsupport::FakeRows rows;

    // Starts a fresh model with its device list and shared outputs. The returned reference lets
    // the caller set further state before it builds a view.
    FakeMixerRoutingModel& make(const std::vector<AudioDeviceInfo>& devices, const std::vector<AudioDeviceInfo>& shared) {
        FakeMixerRoutingModel& model = models.emplace_back();
        model.setDevices(devices);
        model.sharedOutputDevices.set(shared);
        return model;
    }
};

// The gallery keeps its sheets, and so their views, to the end: the models live as long.
Models& models() {
    // Built on the first call and destroyed after `main` returns, so it outlives a gallery that is
    // local to `main`.
    static Models kept;
    return kept;
}

// Numbers start at 100, clear of the 10 to 16 used above, while names and UIDs count from 1: the
// first device is 100, "Output 1", "output-1".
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
    // `Qt::Widget` takes away the popover's window type so that it can sit inside a layout.
    // Changing the flags hides a widget in Qt, so `open` has to come afterwards.
    auto* popover = new RoutingPopover(editor, nullptr);
    popover->setWindowFlags(Qt::Widget);
    popover->open();
    return popover;
}

QWidget* sized(QWidget* view, int width) {
    view->setFixedWidth(width);
    return view;
}

void cards(Gallery& gallery, HRAppearance theme) {
    Models& m = models();
    const std::vector<AudioDeviceInfo> devices{speakers, headphones, usb, display};
    // The lambda holds the local `devices` by reference, so it may only run while this call lasts.
    gallery.sheet("shared-output-card", theme, 0, [&](Rows& rows) {
        const auto card = [&](FakeMixerRoutingModel& model) { return sized(new SharedOutputRoutingCard(model, [] {}), cardWidth); };
        rows.add("no shared output", card(m.make(devices, {})));
        rows.add("one output", card(m.make(devices, {speakers})));
        rows.add("three outputs", card(m.make(devices, {speakers, headphones, usb})));

        auto& overrides = m.make(devices, {speakers});
        // Overrides name their outputs by UID. One app has a single output and the other three, so
        // the card is seen with both.
        overrides.customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true},
                                             {"org.example.radio", "Radio", {"usb-codec", "airpods:output", "display-hdmi"}, false}});
        rows.add("with overrides", card(overrides));

        auto& undo = m.make(devices, {speakers});
        undo.canUndoOutputRouting.set(true);
        undo.routingActionMessage.set("All apps use shared outputs.");
        rows.add("with undo", card(undo));

        auto& failed = m.make(devices, {speakers});
        failed.customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true}});
        failed.canUndoOutputRouting.set(true);
        failed.routingActionMessage.set("Some outputs could not be changed.");
        rows.add("overrides and undo", card(failed));

        // The undo flag and the message are separate fields; here only the flag is set.
        auto& noMessage = m.make(devices, {speakers});
        noMessage.canUndoOutputRouting.set(true);
        rows.add("undo without a message", card(noMessage));

        // Four outputs are shared but the model lists three devices: `headphones` is shared
        // without being in the list.
        rows.add("long names wrap", card(m.make({speakers, longName, display}, {speakers, longName, display, headphones})));
    });
}

void sharedOutputEditors(Gallery& gallery, HRAppearance theme) {
    Models& m = models();
    gallery.sheet("shared-output-editor", theme, 0, [&](Rows& rows) {
        const auto editor = [](FakeMixerRoutingModel& model) { return framed(new SharedOutputEditor(model, [] {})); };
        auto& system = m.make({speakers, headphones, usb, display}, {speakers});
        // The disabled device is not a shared one here; in the next state `usb` is both shared and
        // disabled.
        system.disabledOutputDeviceUIDs.set({"usb-codec"});
        rows.add("system output, one disabled", editor(system));

        auto& takenOver = m.make({speakers, headphones, usb, display, longName}, {speakers, usb});
        takenOver.isSystemTakeoverActive.set(true);
        takenOver.disabledOutputDeviceUIDs.set({"usb-codec"});
        rows.add("taken over, a shared output disabled", editor(takenOver));

        rows.add("no shared output", editor(m.make({speakers, headphones}, {})));
        const auto twelve = manyDevices(12);
        // Shares "Output 1" and "Output 4", so the chosen devices are not next to each other.
        rows.add("twelve devices", editor(m.make(twelve, {twelve[0], twelve[3]})));
    });
}

void overridesEditors(Gallery& gallery, HRAppearance theme) {
    Models& m = models();
    gallery.sheet("output-overrides-editor", theme, 0, [&](Rows& rows) {
        const auto editor = [](FakeMixerRoutingModel& model) { return framed(new OutputOverridesEditor(model)); };
        rows.add("none", editor(m.make({speakers}, {speakers})));

        auto& two = m.make({speakers}, {speakers});
        // These UIDs belong to devices the model does not list, as it was given only `speakers`.
        two.customOutputOverrides.set({{"org.example.music", "Music", {"usb-codec"}, true},
                                       {"org.example.radio", "Radio Player with a Rather Long Application Name",
                                        {"usb-codec", "airpods:output", "display-hdmi"}, false}});
        two.canUndoOutputRouting.set(true);
        rows.add("two, one saved, undo", editor(two));

        auto& five = m.make({speakers}, {speakers});
        std::vector<AppOutputOverride> overrides;
        for (int i = 1; i <= 5; ++i) {
            // The last field alternates: true for apps 2 and 4, false for 1, 3 and 5.
            overrides.push_back({"org.example.app" + std::to_string(i), "App " + std::to_string(i), {"usb-codec"}, i % 2 == 0});
        }
        five.customOutputOverrides.set(overrides);
        rows.add("five", editor(five));
    });
}

// The route states every route sheet shows: model, row and a name.
struct Route {
    QString name;
    // Not owned: points into the deque of `Models`, which keeps the address valid.
    FakeMixerRoutingModel* model;
    std::shared_ptr<AppAudioState> row;
};

// Makes new models and rows on every call, so the control sheet and the editor sheet never share
// state, nor do two themes.
std::vector<Route> routes(Models& m) {
    const std::vector<AudioDeviceInfo> visible{speakers, headphones, usb, display};
    // `loopback` is added only to the full list, which gives the routes a device that exists but
    // is not among the visible ones.
    std::vector<AudioDeviceInfo> all = visible;
    all.push_back(loopback);
    const auto model = [&](std::vector<AudioDeviceInfo> shared) {
        FakeMixerRoutingModel& made = m.make(visible, std::move(shared));
        made.allOutputDevices.set(all);
        return &made;
    };
    std::vector<Route> made;
    made.push_back({"shared", model({speakers, headphones}), m.rows.make("Music")});
    // The UIDs and the numbers name the same devices: 12 is `usb` and 15 is `loopback`, the one
    // outside the visible list.
    made.push_back({"custom", model({speakers}), m.rows.make("Music", {"usb-codec", "loopback-bus"}, {12, 15})});

    FakeMixerRoutingModel* problem = model({speakers});
    problem->disabledOutputDeviceUIDs.set({"display-hdmi"});
    // Three UIDs but one number: only `usb` (12) has one. "display-hdmi" is disabled in the model,
    // and "unplugged-dac" matches no device at all.
    made.push_back({"custom, disabled and disconnected", problem,
                    m.rows.make("Music", {"display-hdmi", "usb-codec", "unplugged-dac"}, {12})});

    made.push_back({"no shared outputs", model({}), m.rows.make("Music")});
    made.push_back({"only output unplugged", model({speakers}), m.rows.make("Music", {"unplugged-dac"})});

    FakeMixerRoutingModel* wide = model({speakers, longName});
    // The helper lists only the four usual devices, so the list is replaced afterwards to bring in
    // `longName`, number 16 in the row below.
    wide->setDevices({speakers, longName, usb});
    made.push_back({"long names wrap", wide,
                    m.rows.make("Conference Recorder with a Long Name", {"ceiling-array", "usb-codec"}, {16, 12})});
    return made;
}

void routeControls(Gallery& gallery, HRAppearance theme) {
    Models& m = models();
    gallery.sheet("route-control", theme, 0, [&](Rows& rows) {
        // The vector of routes is gone after the loop. The view is left with the model in `Models`
        // and the row it was handed as a shared pointer.
        for (const Route& route : routes(m)) rows.add(route.name, sized(new AppOutputRouteControl(route.row, *route.model), routeControlWidth));
    });
}

void routeEditors(Gallery& gallery, HRAppearance theme) {
    Models& m = models();
    gallery.sheet("route-editor", theme, 0, [&](Rows& rows) {
        // The same states as in the control sheet, but in the popover's frame and without a fixed
        // width.
        for (const Route& route : routes(m)) rows.add(route.name, framed(new AppOutputRouteEditor(route.row, *route.model)));
    });
}

}  // namespace

void addRoutingViewSheets(Gallery& gallery) {
    for (HRAppearance theme : allAppearances) {
        cards(gallery, theme);
        sharedOutputEditors(gallery, theme);
        overridesEditors(gallery, theme);
        routeControls(gallery, theme);
        routeEditors(gallery, theme);
    }
}

}  // namespace harlune::gallery
