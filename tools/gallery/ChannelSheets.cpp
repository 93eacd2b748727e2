/*
 * Fills the gallery's sheets for application cards and the output devices list, once for each
 * appearance. The real views are shown on a fake model with fixed devices, rows and levels, so the
 * sheets need no audio system. Each entry's state is set before its view is built, and the view is
 * tied to the model it uses, since the function that made both returns earlier. Meter levels are
 * written to the rows first and appear with one clock tick queued for the event loop.
 */
#include <memory>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include "gallery/Gallery.h"
#include "pipeline/AppAudioState.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/dispatch/ManualLoop.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/OutputDevicesView.h"
#include "ui/support/FakeMixerRoutingModel.h"

namespace harlune::gallery {

using namespace harlune::ui;
using harlune::platform::fourCC;
using testsupport::FakeMixerRoutingModel;
using testsupport::outputDevice;

namespace {

// The panel's width less its margins.
constexpr int cardWidth = 440;

// The sheets below refer to these by number and UID, as in the volumes keyed 10 to 16 and the
// disabled "display-hdmi", so a change here must be made there too.
const AudioDeviceInfo speakers = outputDevice(10, "MacBook Pro Speakers", "BuiltInSpeakerDevice", fourCC("bltn"));
const AudioDeviceInfo headphones = outputDevice(11, "AirPods Pro", "airpods:output", fourCC("blue"));
const AudioDeviceInfo usb = outputDevice(12, "USB Audio CODEC", "usb-codec", fourCC("usb "));
const AudioDeviceInfo display = outputDevice(13, "Studio Display", "display-hdmi", fourCC("hdmi"));
const AudioDeviceInfo longName =
    outputDevice(16, "Conference Room Ceiling Speaker Array for the Second Floor East Wing", "ceiling-array", fourCC("usb "));

// An application icon as a file, the way the workspace reports one: a rounded square with a note.
QString writeApplicationIcon(const QTemporaryDir& folder) {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this the area outside the tile would show
    // whatever was in memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 256);
    fill.setColorAt(0, QColor(255, 94, 110));
    fill.setColorAt(1, QColor(214, 36, 70));
    QPainterPath tile;
    // A margin of 16 on each side: 16 + 224 + 16 = 256.
    tile.addRoundedRect(QRectF(16, 16, 224, 224), 52, 52);
    painter.fillPath(tile, fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The note heads end where their stems do: the left one spans 70 to 126, and its stem 112 to
    // 126.
    painter.drawEllipse(QRectF(70, 150, 56, 44));
    painter.drawEllipse(QRectF(140, 130, 56, 44));
    painter.drawRect(QRectF(112, 64, 14, 110));
    painter.drawRect(QRectF(182, 44, 14, 110));
    // The beam slopes from the top of the left stem (y 64) to the top of the right one (y 44) and
    // is 28 thick at both ends.
    painter.drawPolygon(QPolygonF({QPointF(112, 64), QPointF(196, 44), QPointF(196, 72), QPointF(112, 92)}));
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString path = folder.filePath(QStringLiteral("music.png"));
    image.save(path);
    return path;
}

// A meter clock of the gallery's own.
struct Clock {
    // `tick` is built from `loop`, so `loop` must stay declared first.
    platform::ManualLoop loop;
    VUMeterTick tick{loop};
};

// Rows of running applications and their icons for one sheet of cards. The cards read the icons as
// they are made; the model and the clock live as long as the cards.
class Cards {
public:
    Cards()
        : iconPath_(writeApplicationIcon(folder_)), model_(std::make_shared<FakeMixerRoutingModel>()),
          clock_(std::make_shared<Clock>()) {
        model_->setDevices({speakers, headphones, usb, display});
        model_->sharedOutputDevices.set({speakers});
    }

    // A row of an application that has an icon, unless `withIcon` is false.
    std::shared_ptr<AppAudioState> row(const std::string& name, bool withIcon = true) {
        // Counting the pids keeps rows with the same name apart: the sheet's several "Music" rows
        // each get a bundle ID of their own.
        const std::int32_t pid = nextPid_++;
        const std::string bundleID = "org.example.app" + std::to_string(pid);
        std::optional<platform::ApplicationIcon> icon;
        if (withIcon) icon = platform::ApplicationIcon{iconPath_.toStdString()};
        workspace_.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name, .icon = icon});
        return AppAudioState::make(static_cast<std::uint32_t>(pid), pid, bundleID, bundleID, cache_, {});
    }

    // A system entry, shown with its symbol.
    std::shared_ptr<AppAudioState> systemSounds() {
        // Not registered with the workspace and without a bundle ID. Its number 1 cannot clash
        // with the rows above, which count from 100.
        return AppAudioState::make(1, 1, "systemsoundserverd", std::nullopt, cache_, {});
    }

    // The view gets the model and the tick without owning them, and `Cards` is a local of the
    // function that fills the sheet, so a shared pointer to each is kept with the view. The state
    // of `row` should be set before this call.
    AppChannelView* card(const std::shared_ptr<AppAudioState>& row) {
        auto* view = new AppChannelView(row, *model_, [](bool) {}, clock_->tick);
        view->setFixedWidth(cardWidth);
        keepAlive(view, model_);
        keepAlive(view, clock_);
        return view;
    }

    // The render wrote `level` as the row's peak; the next tick shows it.
    static void playAt(const std::shared_ptr<AppAudioState>& row, float level) { row->realtimeParameters->peak.setValue(level); }
    // Meters move only on ticks of shown cards: a tick runs once the sheet is on screen.
    void tickWhenShown() {
        // The zero timer fires only when control is back in the event loop. By then this object
        // may be gone, so the lambda holds its own share of the clock rather than `this`.
        QTimer::singleShot(0, [clock = clock_] { clock->tick.tickCount.set(clock->tick.tickCount() + 1); });
    }

private:
    // The order of these members matters: `iconPath_` is computed from `folder_`, and `cache_` is
    // built from `workspace_`. The folder is deleted with this object, and the icon file with it.
    QTemporaryDir folder_;
    QString iconPath_;
    platform::Workspace workspace_;
    AppMetadataCache cache_{workspace_, [] { return platform::WallTime{}; }};
    std::shared_ptr<FakeMixerRoutingModel> model_;
    std::shared_ptr<Clock> clock_;
    std::int32_t nextPid_ = 100;
};

void appCards(Gallery& gallery, HRAppearance theme) {
    Cards c;
    gallery.sheet("app-card", theme, 0, [&](Rows& rows) {
        rows.add("playing", c.card(c.row("Music")));

        auto muted = c.row("Music");
        muted->setMuted(true);
        rows.add("muted while playing", c.card(muted));

        auto idle = c.row("Podcasts");
        // This row and "recent" below are both not outputting; being pinned is what sets them
        // apart, besides the slider.
        idle->isCurrentlyOutputting.set(false);
        idle->setPinned(true);
        idle->setSliderValue(0.35);
        rows.add("idle, pinned", c.card(idle));

        auto recent = c.row("Podcasts");
        recent->isCurrentlyOutputting.set(false);
        recent->setSliderValue(0.8);
        rows.add("recent", c.card(recent));

        auto second = c.row("Player");
        second->displaySuffix.set(" (2)");
        second->setSliderValue(0.6);
        rows.add("second of a name", c.card(second));

        rows.add("long name", c.card(c.row("Conference Recorder with a Very Long Application Name That Cannot Fit")));
        rows.add("without an icon", c.card(c.row("Terminal", false)));
        rows.add("system symbol", c.card(c.systemSounds()));

        // Both ends of the range and a value between. The labels come out as "meter 0", "meter
        // 0.4" and "meter 1", because arg() rounds to six significant digits.
        for (float level : {0.0f, 0.4f, 1.0f}) {
            auto row = c.row("Music");
            Cards::playAt(row, level);
            rows.add(QString("meter %1").arg(level), c.card(row));
        }
        // The one metered row whose slider is also moved, to show peak and volume together.
        auto quiet = c.row("Music");
        quiet->setSliderValue(0.5);
        Cards::playAt(quiet, 0.25f);
        rows.add("meter 0.25 at 50%", c.card(quiet));
        // One tick is enough for the whole sheet, as all its cards share one clock.
        c.tickWhenShown();
    });
}

// The devices list on `model`, as tall as its cards so that every state shows.
QWidget* devicesList(const std::shared_ptr<FakeMixerRoutingModel>& model) {
    // The height is measured once, here, so the model's devices must be published before the call.
    // The width is fixed first because the height depends on it: 440 + 24 = 464.
    auto* view = new OutputDevicesView(*model);
    keepAlive(view, model);
    view->setFixedWidth(cardWidth + 24);
    view->setFixedHeight(view->list()->widget()->heightForWidth(view->width()));
    return view;
}

void devicesLists(Gallery& gallery, HRAppearance theme) {
    gallery.sheet("output-devices", theme, 0, [&](Rows& rows) {
        auto model = std::make_shared<FakeMixerRoutingModel>();
        model->setDevices({speakers, headphones, usb, display, longName});
        // Together with the next three lines this gives each device its case: 10 is shared, 11 is
        // not shared and has a delay of 120, 12 has no volume, 13 is disabled, and 16 has the long
        // name, full volume and a delay of 37.
        model->sharedOutputDevices.set({speakers, longName});
        model->disabledOutputDeviceUIDs.set({"display-hdmi"});
        model->deviceVolumes.set({{10, 0.62}, {11, 0.35}, {13, 0.8}, {16, 1.0}});  // none yet for 12
        model->syncDelays.set({{11, 120}, {16, 37}});
        rows.add("shared, not shared, no volume, disabled, long name", devicesList(model));

        auto empty = std::make_shared<FakeMixerRoutingModel>();
        auto* view = new OutputDevicesView(*empty);
        keepAlive(view, empty);
        // With no devices there are no cards to measure, so the height is a fixed 240.
        view->setFixedSize(cardWidth + 24, 240);
        rows.add("empty", view);
    });
}

}  // namespace

// Both functions build their models and rows anew for each appearance, so no state carries over
// from one to the next.
void addChannelSheets(Gallery& gallery) {
    for (HRAppearance theme : allAppearances) {
        appCards(gallery, theme);
        devicesLists(gallery, theme);
    }
}

}  // namespace harlune::gallery
