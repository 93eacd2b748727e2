/*
 * Remembers on each tracked control whether its focus came from the keyboard, and draws the ring
 * from that memory. The event filter writes a dynamic property on focus-in, and isShown() combines
 * it with the current focus. A control that never called track() has no such property and gets no
 * ring.
 */
#include "ui/FocusRing.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "ui/HRAppearanceKey.h"
#include "ui/PlatformColors.h"

namespace harlune::ui {

namespace {

constexpr const char* keyboardFocus = "harlune.keyboardFocus";

class FocusReasons : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A window coming back keeps what its control had.
            if (reason != Qt::ActiveWindowFocusReason) {
                const bool fromKeyboard =
                    reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
                watched->setProperty(keyboardFocus, fromKeyboard);
            }
        }
        // False lets the control handle the event itself.
        return false;
    }
};

}  // namespace

void FocusRing::track(QWidget* control) {
    // One filter serves all tracked controls, since its state lives on them.
    static FocusReasons* reasons = new FocusReasons();
    control->installEventFilter(reasons);
}

bool FocusRing::isShown(const QWidget* control) {
    return control->hasFocus() && control->property(keyboardFocus).toBool();
}

void FocusRing::paint(QPainter& painter, const QWidget* control, const QRectF& shape, double radius) {
    if (!isShown(control)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PlatformColors::faded(accent(HRAppearanceKey::of(control)), 0.8), 2));
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the stroke inside
    // `shape`.
    painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

}  // namespace harlune::ui
