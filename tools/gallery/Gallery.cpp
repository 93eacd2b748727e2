/*
 * Turns widgets into settled pictures, kept in memory until write() saves them as PNG files.
 * sheet() builds a captioned grid from what its fill function adds and add() takes a finished
 * widget; both end in picture(), which shows the root, gives focus, paints once, skips the
 * animation clock ahead and then renders at each ratio. That order matters, since a first paint
 * may start animations and focus needs an active window. The clock is installed for as long as the
 * Gallery exists, so Qt animations move only when picture() skips it.
 */
#include "gallery/Gallery.h"

#include <cstdio>

#include <QAbstractAnimation>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/HRWindowBackground.h"
#include "ui/design/PlatformColors.h"

namespace harlune::gallery {

using namespace harlune::ui;

// Drives Qt's animations in virtual time: they advance only when the gallery skips ahead.
class AnimationClock : public QAnimationDriver {
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }

    qint64 elapsed() const override { return now_; }
    // Time moves before advance(), because advance() makes the running animations read elapsed()
    // and an unchanged value would leave them where they are.
    void skipToTheEnd() {
        now_ += 10'000;  // longer than any of the panel's animations
        advance();
    }

protected:
    // elapsed() counts from the start of the driver, so each start begins again at 0.
    void start() override {
        now_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
};

namespace {

// Shows `root` and lets the window system make it the active window, as opening the panel does.
void showActive(QWidget& root) {
    root.show();
    root.activateWindow();
    // Activation arrives through the event loop, so events are processed until it does. After 100
    // rounds the sheet is pictured anyway, possibly without its focus ring.
    for (int i = 0; i < 100 && !root.isActiveWindow(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

class Keeper : public QObject {
public:
    // As a child of the view, the keeper is deleted by the view's base class, after the destructor
    // of the view's own class has run. That destructor can therefore still use what is kept.
    Keeper(QWidget* view, std::shared_ptr<void> kept) : QObject(view), kept_(std::move(kept)) {}

private:
    std::shared_ptr<void> kept_;
};

}  // namespace

void keepAlive(QWidget* view, std::shared_ptr<void> kept) {
    new Keeper(view, std::move(kept));
}

// The first row with this caption wins when two share it, and an unknown caption gives null.
QWidget* Sheet::control(const QString& state) const {
    for (const auto& [name, control] : rows) {
        if (name == state) return control;
    }
    return nullptr;
}

void Rows::add(const QString& state, QWidget* control) {
    rows_.emplace_back(state, control);
}

Gallery::Gallery() : clock_(std::make_unique<AnimationClock>()) {}

Gallery::~Gallery() = default;

void Gallery::sheet(const QString& name, HRAppearance theme, int width, const std::function<void(Rows&)>& fill) {
    auto root = std::make_unique<HRWindowBackground>();
    root->setPalette(PlatformColors::darkPalette());
    auto* grid = new QGridLayout(root.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    Rows rows;
    fill(rows);
    int row = 0;
    for (const auto& [state, control] : rows.rows_) {
        auto* caption = new QLabel(state);
        caption->setFont(HRFont::caption());
        QPalette colours = caption->palette();
        colours.setColor(QPalette::WindowText, PlatformColors::secondaryLabel());
        caption->setPalette(colours);
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // The grid makes the root the parent of the control, which settles its ownership. Left
        // alignment keeps the control at its own width instead of filling the cell.
        grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    root->setMinimumWidth(width);
    // Set when all the controls are under the root, and before adjustSize, so that a size that
    // depends on the theme is counted.
    HRAppearanceKey::set(root.get(), theme);
    root->adjustSize();

    auto sheet = std::make_unique<Sheet>();
    sheet->name = QString::fromLatin1(toString(theme).data()) + "-" + name;
    sheet->theme = theme;
    sheet->root = std::move(root);
    sheet->rows = std::move(rows.rows_);
    picture(*sheet, rows.focused_);
    sheets_.push_back(std::move(sheet));
}

void Gallery::add(const QString& name, std::unique_ptr<QWidget> root) {
    auto sheet = std::make_unique<Sheet>();
    sheet->name = name;
    sheet->root = std::move(root);
    picture(*sheet, nullptr);
    sheets_.push_back(std::move(sheet));
}

void Gallery::picture(Sheet& sheet, QWidget* focused) {
    // Focus is drawn only in the active window, so the pictures are taken while the sheet is on
    // screen, before the next sheet takes its place.
    showActive(*sheet.root);
    // The Tab reason marks the focus as coming from the keyboard, which controls may draw
    // differently from a click.
    if (focused) focused->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    render(*sheet.root, 1);              // a first paint starts what animates from how it was painted
    QCoreApplication::processEvents();  // the animations start on their clock
    clock_->skipToTheEnd();
    QCoreApplication::processEvents();
    for (qreal ratio : ratios) sheet.pictures[ratio] = render(*sheet.root, ratio);
    sheet.root->hide();
}

const Sheet* Gallery::find(const QString& name) const {
    for (const auto& sheet : sheets_) {
        if (sheet->name == name) return sheet.get();
    }
    return nullptr;
}

QImage Gallery::render(QWidget& root, qreal ratio) {
    // A root of 200 × 100 at ratio 2 gets 400 × 200 pixels. Setting the ratio on the image keeps
    // painting coordinates at 200 × 100, and the fill replaces the undefined contents of a new
    // image.
    QImage image((QSizeF(root.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    root.render(&image);
    return image;
}

Gallery::Written Gallery::write(const QDir& folder) const {
    Written written;
    for (const auto& sheet : sheets_) {
        for (const auto& [ratio, image] : sheet->pictures) {
            const QString path = folder.filePath(QString("%1@%2x.png").arg(sheet->name).arg(ratio));
            if (image.save(path)) {
                ++written.pictures;
            } else {
                ++written.failures;
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            }
        }
    }
    return written;
}

}  // namespace harlune::gallery
