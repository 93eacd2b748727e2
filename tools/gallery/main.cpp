// Renders every design-system control in every theme and state to PNG files, for review by eye.
// Usage: harlune_gallery OUTPUT_FOLDER (run with QT_QPA_PLATFORM=offscreen where there is no
// display). Prints "wrote N pictures" and fails when a picture cannot be written.

#include <cstdio>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "ChannelViews.h"
#include "RoutingViews.h"
#include "ui/HRAppearanceKey.h"
#include "ui/HRBrandMark.h"
#include "ui/HRFont.h"
#include "ui/HRIconButton.h"
#include "ui/HRPercentLabel.h"
#include "ui/HRPill.h"
#include "ui/HRSegment.h"
#include "ui/HRSegmentButton.h"
#include "ui/HRSlider.h"
#include "ui/HRWindowBackground.h"
#include "ui/MillisecondDelaySlider.h"
#include "ui/PlatformColors.h"
#include "ui/ReduceMotion.h"
#include "ui/SymbolImage.h"
#include "ui/SyncDelaySlider.h"

using namespace harlune::ui;

namespace {

constexpr double scale = 2;  // pictures at twice the logical size, so details can be judged

// Lets animations (hover, press, highlight moves) settle before a picture is taken.
void settle() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Gallery {
public:
    explicit Gallery(QDir folder) : folder_(std::move(folder)) {}

    int written() const { return written_; }
    int failed() const { return failed_; }

    // One picture: a panel background in `theme` with one row per state, its name on the left.
    void sheet(const QString& name, HRAppearance theme, int width,
               const std::function<void(const std::function<void(const QString&, QWidget*)>&)>& fill) {
        HRWindowBackground root;
        root.setPalette(PlatformColors::darkPalette());
        auto* grid = new QGridLayout(&root);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(10);
        int row = 0;
        fill([&](const QString& state, QWidget* control) {
            auto* caption = new QLabel(state);
            caption->setFont(HRFont::caption());
            QPalette colours = caption->palette();
            colours.setColor(QPalette::WindowText, PlatformColors::secondaryLabel());
            caption->setPalette(colours);
            grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
            ++row;
        });
        grid->setColumnStretch(1, 1);
        root.setMinimumWidth(width);
        HRAppearanceKey::set(&root, theme);
        root.adjustSize();
        root.show();
        save(root, QString::fromLatin1(toString(theme).data()) + "-" + name);
    }

    void save(QWidget& widget, const QString& name) {
        settle();
        QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        widget.render(&image);
        const QString path = folder_.filePath(name + ".png");
        if (image.save(path)) {
            ++written_;
        } else {
            ++failed_;
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
    }

private:
    QDir folder_;
    int written_ = 0;
    int failed_ = 0;
};

using Add = std::function<void(const QString&, QWidget*)>;

void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &enter);
}

void percentLabels(const Add& add) {
    const std::vector<std::pair<double, bool>> levels{{0, true},     {0.004, true}, {0.005, true}, {0.125, true},
                                                      {0.5, true},   {1.0, true},   {0.7, false}};
    for (const auto& [value, available] : levels) {
        auto* label = new HRPercentLabel();
        label->setLevel(value, available);
        add(available ? QString("value %1").arg(value) : QString("unavailable"), label);
    }
}

void pills(const Add& add) {
    using Style = HRPill::Style;
    const std::vector<std::tuple<QString, Style, std::optional<QString>>> pills{
        {"Playing", Style::live, QString("waveform")}, {"Recent", Style::recent, std::nullopt},
        {"Idle", Style::idle, std::nullopt},                       {"Shared", Style::info, QString("link")},
        {"Not shared", Style::neutral, std::nullopt},              {"Disabled", Style::neutral, QString("speaker.slash")},
        {"Muted", Style::muted, QString("speaker.slash.fill")},
    };
    const char* names[] = {"live", "recent", "idle", "info", "neutral", "muted"};
    for (const auto& [text, style, symbol] : pills) {
        add(QString(names[static_cast<int>(style)]) + (symbol ? " with symbol" : ""), new HRPill(text, style, symbol));
    }
}

void sliders(const Add& add) {
    struct State {
        const char* name;
        double value;
        bool muted;
        bool disabled;
    };
    for (const State& s : {State{"0%", 0, false, false}, State{"35%", 0.35, false, false},
                           State{"75%", 0.75, false, false}, State{"100%", 1, false, false},
                           State{"muted 60%", 0.6, true, false}, State{"disabled 50%", 0.5, false, true},
                           State{"muted and disabled", 0.4, true, true}}) {
        auto* slider = new HRSlider("Volume");
        slider->setFixedWidth(240);
        slider->setValue(s.value);
        slider->setMuted(s.muted);
        slider->setDisabled(s.disabled);
        add(s.name, slider);
    }
}

void iconButtons(const Add& add) {
    struct State {
        const char* name;
        const char* symbol;
        bool accent;
        bool selected;
        bool hovered;
        bool pressed;
    };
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
        button->setDown(s.pressed);
        add(s.name, button);
    }
}

void segments(const Add& add) {
    const std::vector<HRSegment::Item> items{{0, "Apps", "rectangle.stack.fill"}, {1, "Devices", "hifispeaker.2.fill"}};
    for (const auto& [name, selection] : std::vector<std::pair<QString, int>>{
             {"Apps selected", 0}, {"Devices selected", 1}, {"no matching selection", 7}}) {
        auto* segment = new HRSegment(items);
        segment->setSelection(selection);
        add(name, segment);
    }
    auto* pressed = new HRSegment(items);
    pressed->setSelection(0);
    pressed->segment(1)->setDown(true);
    add("Devices pressed", pressed);
}

void syncDelaySliders(const Add& add) {
    struct State {
        const char* name;
        double milliseconds;
        bool disabled;
        bool focused;
    };
    for (const State& s : {State{"0 ms", 0, false, false}, State{"120.5 ms shows 121", 120.5, false, false},
                           State{"250 ms", 250, false, false}, State{"500 ms", 500, false, false},
                           State{"disabled, 200 ms", 200, true, false}, State{"keyboard focus, 37 ms", 37, false, true}}) {
        auto* slider = new SyncDelaySlider(s.milliseconds, "Speakers sync delay");
        slider->setFixedSize(352, 40);
        slider->setDisabled(s.disabled);
        slider->slider()->setFocusPolicy(s.focused ? Qt::StrongFocus : Qt::NoFocus);
        // Focus is given once the sheet is on screen.
        if (s.focused) QTimer::singleShot(50, slider->slider(), [slider] { slider->slider()->setFocus(); });
        add(s.name, slider);
    }
}

void backgrounds(const Add& add) {
    for (int side : {26, 48}) {
        auto* mark = new HRBrandMark();
        mark->setFixedSize(side, side);
        add(QString("brand mark %1 × %1").arg(side), mark);
    }
}

// Every symbol, white on the classic panel, with its name.
void symbols(Gallery& gallery) {
    gallery.sheet("symbols", HRAppearance::classic, 0, [](const Add& add) {
        for (const QString& name : SymbolImage::names()) {
            auto* row = new QWidget();
            row->setFixedSize(3 * 40, 32);
            auto* holder = new QLabel(row);
            holder->setGeometry(0, 0, row->width(), row->height());
            QImage image(row->size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            for (int i = 0; i < 3; ++i) {
                const double size = 12 + i * 8;  // 12, 20, 28 points
                SymbolImage::paint(painter, name, QRectF(i * 40, (32 - size) / 2, size, size), Qt::white);
            }
            painter.end();
            holder->setPixmap(QPixmap::fromImage(image));
            add(name, row);
        }
    });
}

// The status item's template on a light and a dark panel, at the sizes panels use.
void statusItem(Gallery& gallery) {
    QWidget sheet;
    sheet.setFixedSize(220, 120);
    for (int panel = 0; panel < 2; ++panel) {
        const QColor background = panel == 0 ? QColor(236, 236, 236) : QColor(30, 30, 32);
        const QColor foreground = panel == 0 ? QColor(20, 20, 20) : QColor(245, 245, 245);
        auto* strip = new QLabel(&sheet);
        strip->setGeometry(0, panel * 60, 220, 60);
        strip->setAutoFillBackground(true);
        QPalette colours = strip->palette();
        colours.setColor(QPalette::Window, background);
        strip->setPalette(colours);
        const QIcon icon = SymbolImage::statusItemIcon(foreground);
        int x = 16;
        for (int side : {16, 22, 32}) {
            auto* item = new QLabel(strip);
            item->setPixmap(icon.pixmap(side, side));
            item->setGeometry(x, (60 - side) / 2, side, side);
            x += side + 24;
        }
    }
    sheet.show();
    gallery.save(sheet, "status-item");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    ReduceMotion::set(false);

    Gallery gallery(folder);
    for (HRAppearance theme : allAppearances) {
        gallery.sheet("percent-label", theme, 200, percentLabels);
        gallery.sheet("pill", theme, 240, pills);
        gallery.sheet("slider", theme, 380, sliders);
        gallery.sheet("icon-button", theme, 240, iconButtons);
        gallery.sheet("segment", theme, 340, segments);
        gallery.sheet("sync-delay-slider", theme, 520, syncDelaySliders);
        gallery.sheet("background", theme, 480, backgrounds);
        const Sheet viewSheet = [&gallery](const QString& name, HRAppearance sheetTheme, int width, const auto& fill) {
            gallery.sheet(name, sheetTheme, width, fill);
        };
        routingViews(viewSheet, theme);
        channelViews(viewSheet, theme);
    }
    symbols(gallery);
    statusItem(gallery);

    std::printf("wrote %d pictures to %s\n", gallery.written(), qPrintable(folder.absolutePath()));
    return gallery.failed() == 0 ? 0 : 1;
}
