/*
 * Makes the rows of small controls, one for each state worth seeing, and two widgets that paint
 * symbols and the status item themselves. addControlSheets hands each fill function to
 * Gallery::sheet, which calls it with an empty Rows, lays out what it added and takes the pictures
 * before it returns. The fill functions create controls without a parent; the sheet's grid later
 * puts them under the root widget, which then owns them. Hover, pressed and selected states are
 * set right here, before anything is on screen, while keyboard focus is only noted in Rows and
 * given once the sheet is shown.
 */
#include <limits>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>

#include "gallery/Gallery.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRPill.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/HRSegmentButton.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/MillisecondDelaySlider.h"
#include "ui/controls/SyncDelaySlider.h"
#include "ui/design/HRBrandMark.h"
#include "ui/design/SymbolImage.h"

namespace harlune::gallery {

using namespace harlune::ui;

namespace {

// Puts a widget in its hover state without moving the real pointer. The event can live on the
// stack because sendEvent delivers it before returning and does not take ownership, unlike
// postEvent.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &enter);
}

void percentLabels(Rows& rows) {
    // 0.004 and 0.005 are 0.4 and 0.5 percent, on either side of the point where rounding to whole
    // percents turns from 0 to 1, and 0.125 is a tie at 12.5. The last entry carries a value but
    // is marked unavailable.
    const std::vector<std::pair<double, bool>> levels{{0, true},   {0.004, true}, {0.005, true}, {0.125, true},
                                                      {0.5, true}, {1.0, true},   {0.7, false}};
    for (const auto& [value, available] : levels) {
        auto* label = new HRPercentLabel();
        label->setLevel(value, available);
        rows.add(available ? QString("value %1").arg(value) : QString("unavailable"), label);
    }
    // NaN compares false with every number, so a range check built from comparisons lets it
    // through; it gets a row of its own.
    auto* nan = new HRPercentLabel();
    nan->setLevel(std::numeric_limits<double>::quiet_NaN(), true);
    rows.add("not a number", nan);
}

void pills(Rows& rows) {
    using Style = HRPill::Style;
    const std::vector<std::tuple<QString, Style, std::optional<QString>>> pills{
        {"Playing", Style::live, QString("waveform")},      {"Recent", Style::recent, std::nullopt},
        {"Idle", Style::idle, std::nullopt},                {"Shared", Style::info, QString("link")},
        {"Not shared", Style::neutral, std::nullopt},       {"Disabled", Style::neutral, QString("speaker.slash")},
        {"Muted", Style::muted, QString("speaker.slash.fill")},
    };
    // Indexed by the numeric value of the style, so the order must follow the declaration of
    // HRPill::Style. A style added there needs a name here too, or the lookup below reads past the
    // end.
    const char* names[] = {"live", "recent", "idle", "info", "neutral", "muted"};
    for (const auto& [text, style, symbol] : pills) {
        rows.add(QString(names[static_cast<int>(style)]) + (symbol ? " with symbol" : ""), new HRPill(text, style, symbol));
    }
}

void sliders(Rows& rows) {
    struct State {
        const char* name;
        double value;
        bool muted;
        bool disabled;
    };
    for (const State& s : {State{"0%", 0, false, false}, State{"35%", 0.35, false, false},
                           State{"75%", 0.75, false, false}, State{"100%", 1, false, false},
                           State{"muted 60%", 0.6, true, false}, State{"disabled 50%", 0.5, false, true},
                           State{"muted and disabled", 0.4, true, true}, State{"keyboard focus 20%", 0.2, false, false}}) {
        auto* slider = new HRSlider("Volume");
        slider->setFixedWidth(240);
        slider->setValue(s.value);
        slider->setMuted(s.muted);
        slider->setDisabled(s.disabled);
        rows.add(s.name, slider);
        // The caption decides which slider gets focus, so rewording it drops the focus without any
        // error. Rows holds one focused control, and a second match would replace the first.
        if (QString(s.name).startsWith("keyboard focus")) rows.focus(slider);
    }
}

void iconButtons(Rows& rows) {
    struct State {
        const char* name;
        const char* symbol;
        bool accent;
        bool selected;
        bool hovered;
        bool pressed;
    };
    // The pressed state is hovered as well, since a mouse press happens with the pointer over the
    // button.
    for (const State& s : {State{"plain", "gearshape", false, false, false, false},
                           State{"hovered", "gearshape", false, false, true, false},
                           State{"selected", "speaker.slash.fill", false, true, false, false},
                           State{"selected, hovered", "speaker.slash.fill", false, true, true, false},
                           State{"accent", "pin.fill", true, false, false, false},
                           State{"accent and selected", "pin.fill", true, true, false, false},
                           State{"pressed", "pin", false, false, true, true}}) {
        auto* button = new HRIconButton(s.symbol, s.name);
        button->setAccent(s.accent);
        button->setSelected(s.selected);
        if (s.hovered) hover(button);
        // Shows the pressed look without a click, so nothing is triggered.
        button->setDown(s.pressed);
        rows.add(s.name, button);
    }
    // The accent button with keyboard focus: the ring must show on the gradient too.
    auto* focused = new HRIconButton("pin.fill", "accent, keyboard focus");
    focused->setAccent(true);
    rows.add("accent, keyboard focus", focused);
    rows.focus(focused);
}

void segments(Rows& rows) {
    // The number that opens each item is what a selection is matched against: 0 and 1 exist, so
    // the 7 below selects neither segment.
    const std::vector<HRSegment::Item> items{{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}};
    for (const auto& [name, selection] : std::vector<std::pair<QString, int>>{
             {"Apps selected", 0}, {"Devices selected", 1}, {"no matching selection", 7}}) {
        auto* segment = new HRSegment(items);
        segment->setSelection(selection);
        rows.add(name, segment);
    }
    auto* pressed = new HRSegment(items);
    pressed->setSelection(0);
    // The selection stays on Apps, so this row shows an unselected segment held down beside the
    // selected one.
    pressed->segment(1)->setDown(true);
    rows.add("Devices pressed", pressed);
    auto* focused = new HRSegment(items);
    focused->setSelection(0);
    rows.add("keyboard focus on Apps", focused);
    // Focus goes to the button inside the segment, not to the segment as a whole.
    rows.focus(focused->segment(0));
}

void syncDelaySliders(Rows& rows) {
    struct State {
        const char* name;
        double milliseconds;
        bool disabled;
    };
    // 120.5 is a tie that tells rounding up, which gives 121, from rounding to the even neighbour,
    // which would give 120.
    for (const State& s : {State{"0 ms", 0, false}, State{"120.5 ms shows 121", 120.5, false},
                           State{"250 ms", 250, false}, State{"500 ms", 500, false},
                           State{"disabled, 200 ms", 200, true}, State{"keyboard focus, 37 ms", 37, false}}) {
        auto* slider = new SyncDelaySlider(s.milliseconds, "Speakers sync delay");
        slider->setFixedSize(352, 40);
        slider->setDisabled(s.disabled);
        rows.add(s.name, slider);
        if (QString(s.name).startsWith("keyboard focus")) rows.focus(slider->slider());
    }
}

void brandMarks(Rows& rows) {
    for (int side : {26, 48}) {
        auto* mark = new HRBrandMark();
        mark->setFixedSize(side, side);
        // One arg() call fills both places marked %1, so 26 gives "brand mark 26 × 26".
        rows.add(QString("brand mark %1 × %1").arg(side), mark);
    }
}

// A symbol at three sizes, painted at the ratio of whatever it is drawn on.
class SymbolSizes : public QWidget {
public:
    // Three cells of 40 points side by side; the height of 32 leaves 2 points above and below the
    // largest symbol, which is 28.
    explicit SymbolSizes(QString name) : name_(std::move(name)) { setFixedSize(3 * 40, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int i = 0; i < 3; ++i) {
            const double size = 12 + i * 8;  // 12, 20, 28 points
            // Each symbol starts at the left edge of its cell and is centred in height: for i = 1
            // the size is 20, so it is drawn at x 40, y 6.
            SymbolImage::paint(painter, name_, QRectF(i * 40, (32 - size) / 2, size, size), Qt::white);
        }
    }

private:
    QString name_;
};

// The status item on a black, a dark grey, a light grey and a white tray, at the sizes trays use.
class StatusItems : public QWidget {
public:
    StatusItems() { setFixedSize(220, 4 * strip); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The icon is asked for at the ratio of the surface being painted. At ratio 2 a side of 16
        // then calls for 32 pixels, which keeps the picture sharp instead of enlarging a small
        // pixmap.
        const qreal ratio = SymbolImage::devicePixelRatio(painter);
        const QIcon icon = SymbolImage::statusItemIcon();
        const QColor trays[] = {QColor(0, 0, 0), QColor(0x2f, 0x2f, 0x2f), QColor(0xd0, 0xd0, 0xd0), QColor(255, 255, 255)};
        for (int bar = 0; bar < 4; ++bar) {
            const QRect area(0, bar * strip, width(), strip);
            painter.fillRect(area, trays[bar]);
            // The icons start at x 16, 56 and 102, each step being the side just drawn plus a gap
            // of 24. The last ends at 134, well within the width of 220.
            int x = 16;
            for (int side : {16, 22, 32}) {
                const QRect target(x, area.top() + (strip - side) / 2, side, side);
                painter.drawPixmap(target, icon.pixmap(QSize(side, side), ratio));
                x += side + 24;
            }
        }
    }

private:
    static constexpr int strip = 44;
};

}  // namespace

// Adds the control sheets once per theme, then two sheets that are made only once. Gallery::sheet
// puts the theme before the name, so the same names can be used for each theme. The number is a
// minimum width, and a sheet grows beyond it when its rows need more.
void addControlSheets(Gallery& gallery) {
    for (HRAppearance theme : allAppearances) {
        gallery.sheet("percent-label", theme, 200, percentLabels);
        gallery.sheet("pill", theme, 240, pills);
        gallery.sheet("slider", theme, 380, sliders);
        gallery.sheet("icon-button", theme, 240, iconButtons);
        gallery.sheet("segment", theme, 340, segments);
        gallery.sheet("sync-delay-slider", theme, 520, syncDelaySliders);
        gallery.sheet("background", theme, 480, brandMarks);
    }
    // One theme is enough because SymbolSizes paints in white whatever the theme; a width of 0
    // leaves the size to the layout.
    gallery.sheet("symbols", HRAppearance::classic, 0, [](Rows& rows) {
        for (const QString& name : SymbolImage::names()) rows.add(name, new SymbolSizes(name));
    });
    // Goes through add() because the widget paints its own tray backgrounds and needs neither rows
    // nor a theme.
    gallery.add("status-item", std::make_unique<StatusItems>());
}

}  // namespace harlune::gallery
