/*
 * Pictures the whole mixer panel on a fake model, in a table of named states, at two sizes and in
 * each theme. The constructor of MixerViewSheet fills the model with a ready panel and no
 * applications, and a state is a function that changes only what differs from that. mixerViewSheet
 * looks up a name, builds the widget and applies the state; addMixerViewSheets hands the result to
 * Gallery::add, which shows and renders it. States with application rows also need the event loop
 * to run once the sheet is shown, as their meters wait for a timer.
 */
#include <algorithm>

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "gallery/Gallery.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/MixerPanelModel.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/support/FakeMixerRoutingModel.h"

// Outside any namespace, as Qt requires: links the demo scene's application pictures into the gallery.
static void initDemoResources() {
    Q_INIT_RESOURCE(demo);
}

namespace harlune::gallery {

using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;
using testsupport::FakeRows;
using testsupport::outputDevice;

namespace {

// A mixer view of `size` with the model it shows, which lives as long as the picture.
class MixerViewSheet : public QWidget {
public:
    MixerViewSheet(HRAppearance theme, QSize size) {
        model.setDevices({outputDevice(11, "MacBook Pro Speakers", "builtin", platform::fourCC("bltn")),
                          outputDevice(12, "AirPods Pro", "airpods", platform::fourCC("blue")),
                          outputDevice(13, "USB Audio DAC", "usb")});
        // Takes the first device back out of the model, so setDevices must have run before this.
        model.sharedOutputDevices.set({model.outputDeviceList()[0]});
        // The DAC has no volume of its own; the headphones play a little late.
        model.deviceVolumes.set({{11, 0.7}, {12, 0.45}});
        model.syncDelays.set({{12, 40}});
        model.systemVolume.set(0.62);
        model.systemVolumeAvailable.set(true);
        model.masterVolume.set(0.8);
        model.masterOutputDeviceIDs.set({11, 12});
        // From here on the model describes a working panel. The "empty" state changes nothing and
        // so shows exactly this setup.
        model.driverStatus.set(AudioDriverStatus::installed("1.2.0"));
        model.runtimeState.set(MixerRuntimeState::ready());
        view = new MixerView(model, pinned, {[] {}, [] {}, [] {}, [] {}}, theme, this);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(view);
        // Fixes the widget at the asked size whatever its contents would like, so a state with
        // many banners has to make room inside it.
        setFixedSize(size);
    }

    // Playing, muted, and silent but pinned; with the demo scene's application pictures.
    void threeRows() {
        const auto icon = [](const char* name) {
            return platform::ApplicationIcon{std::string(":/harlune/demo/") + name + ".svg"};
        };
        // Music keeps the defaults of the fake row, while the two rows after it each depart from
        // them.
        const auto music = rows.make("Music", {}, {}, icon("player"));
        const auto call = rows.make("Video Call", {}, {}, icon("chat"));
        call->setMuted(true);
        call->setSliderValue(0.45);
        const auto notes = rows.make("Voice Memos", {}, {}, icon("podcasts"));
        notes->isCurrentlyOutputting.set(false);
        notes->setPinned(true);
        notes->setSliderValue(0.3);
        model.apps.set({music, call, notes});
        // The render wrote Music's peak; meters move only on ticks of shown cards, so the tick
        // comes once the sheet is on screen.
        music->realtimeParameters->peak.setValue(0.55f);
        // A timer of 0 fires only when events are next processed, which the gallery does after
        // showing the sheet. The lambda captures nothing and reaches the clock through shared(),
        // so it does not depend on this widget still existing.
        QTimer::singleShot(0, [] {
            VUMeterTick& clock = VUMeterTick::shared();
            clock.tickCount.set(clock.tickCount() + 1);
        });
    }

protected:
    // The panel floats over the desktop: a plain dark one here.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(38, 40, 46)); }

public:
    FakeMixerRoutingModel model;
    FakeRows rows;
    PinnedStateHolder pinned;
    MixerView* view;
};

// A name, used for lookup and in the file name, and the change it makes to a newly built sheet
// before that is shown.
struct State {
    const char* name;
    std::function<void(MixerViewSheet&)> set;
};

// The panel as it opens, and at the least size the user can resize it to.
struct Size {
    const char* suffix;
    QSize size;
};
// The suffix ends the sheet's name: the opening size adds nothing, the least size gives names such
// as "...-mixer-ready-smallest".
const Size sizes[] = {{"", {480, 720}}, {"-smallest", {440, 480}}};

// Built on the first call and returned by reference, so separate calls give iterators into the
// same vector; the search in mixerViewSheet relies on that.
const std::vector<State>& states() {
    static const std::vector<State> all{
        {"ready", [](MixerViewSheet& s) { s.threeRows(); }},
        {"ready-taken-over",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.model.takeoverState.set(TakeoverState::active());
             s.model.isSystemTakeoverActive.set(true);
         }},
        {"ready-taken-over-muted",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.model.takeoverState.set(TakeoverState::active());
             s.model.isSystemTakeoverActive.set(true);
             s.model.masterMuted.set(true);
             // Pinning is added here so that one picture covers the muted and the pinned look
             // together.
             s.pinned.pinned.set(true);
         }},
        {"starting", [](MixerViewSheet& s) { s.model.runtimeState.set(MixerRuntimeState::starting()); }},
        {"checking-permission", [](MixerViewSheet& s) { s.model.runtimeState.set(MixerRuntimeState::retryingPermission()); }},
        {"needs-permission", [](MixerViewSheet& s) { s.model.runtimeState.set(MixerRuntimeState::needsPermission()); }},
        {"paused",
         [](MixerViewSheet& s) {
             // No applications are added, so this state is pictured with an empty model list, like
             // the starting and permission states above.
             s.model.runtimeState.set(MixerRuntimeState::bypassed());
             s.model.takeoverState.set(TakeoverState::bypassed("AirPods Pro"));
         }},
        {"degraded",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.model.driverStatus.set(AudioDriverStatus::outdated("1.0.0", "1.2.0"));
             s.model.runtimeState.set(MixerRuntimeState::degraded("Couldn't capture Video Call. Audio may play twice."));
         }},
        {"driver-banner",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.model.driverStatus.set(AudioDriverStatus::notInstalled());
             s.model.systemVolumeAvailable.set(false);
         }},
        {"transient-error",
         [](MixerViewSheet& s) {
             s.threeRows();
             // Takes the text from the coordinator instead of repeating it, so the picture follows
             // the wording the application uses.
             s.model.transientError.set(AudioMixerCoordinator::outputsFailedMessage("Music"));
         }},
        // Everything above the list at once: the most the list has to give way to.
        {"crowded",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.model.driverStatus.set(AudioDriverStatus::notInstalled());
             s.model.transientError.set(AudioMixerCoordinator::outputsFailedMessage("Music"));
             // "usb" and "airpods" are the UIDs given to two of the devices in the constructor and
             // must change together with them.
             s.model.customOutputOverrides.set({{"org.example.music", "Music", {"usb"}, true},
                                                {"org.example.radio", "Radio", {"usb", "airpods"}, false}});
             s.model.canUndoOutputRouting.set(true);
             s.model.routingActionMessage.set("All apps use shared outputs.");
         }},
        {"empty", [](MixerViewSheet&) {}},
        {"no-matches",
         [](MixerViewSheet& s) {
             s.threeRows();
             // Matches none of the three names, Music, Video Call and Voice Memos, so the search
             // leaves no row.
             s.view->mainContent()->setSearchText("podcast");
         }},
        {"long-query",
         [](MixerViewSheet& s) {
             s.threeRows();
             QString query;
             while (query.size() < 200) query += "a podcast that is not playing ";
             // The phrase has 30 characters, so the loop stops after seven rounds at 210 and the
             // cut brings the query to exactly 200.
             s.view->mainContent()->setSearchText(query.left(200));
         }},
        {"devices",
         [](MixerViewSheet& s) {
             s.threeRows();
             s.view->mainContent()->showDevices();
         }},
    };
    return all;
}

}  // namespace

// Gives the names in table order, each of them accepted by mixerViewSheet.
std::vector<QString> mixerViewStates() {
    std::vector<QString> names;
    for (const State& state : states()) names.push_back(QString::fromLatin1(state.name));
    return names;
}

std::unique_ptr<QWidget> mixerViewSheet(const QString& state, HRAppearance theme, QSize size) {
    initDemoResources();
    const auto found = std::find_if(states().begin(), states().end(), [&](const State& s) { return state == s.name; });
    // An unknown name gives null before any widget is built; the match is exact, including case.
    if (found == states().end()) return nullptr;
    auto sheet = std::make_unique<MixerViewSheet>(theme, size);
    // Runs on the finished sheet, because some states reach into the view, for instance to set the
    // search text or show the devices.
    found->set(*sheet);
    return sheet;
}

void addMixerViewSheets(Gallery& gallery) {
    for (const Size& size : sizes) {
        for (HRAppearance theme : allAppearances) {
            for (const State& state : states()) {
                // The 15 states at two sizes make 30 sheets per theme, and size, theme and state
                // together keep each name unique. The names come from the table itself, so
                // mixerViewSheet finds each one and add() gets a widget, which it needs because it
                // uses the root without a check.
                gallery.add(QString::fromLatin1(toString(theme).data()) + "-mixer-" + state.name + size.suffix,
                            mixerViewSheet(state.name, theme, size.size));
            }
        }
    }
}

}  // namespace harlune::gallery
