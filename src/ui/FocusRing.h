#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace harlune::ui {

// The keyboard-focus outline of the routing views' buttons and check boxes: the theme's accent
// around `shape`, drawn only while the control has focus that came from the keyboard (Tab), not
// from a click or from a window giving focus to its first control.
class FocusRing {
public:
    // Called once by a control that draws the ring: watches how it gains focus.
    static void track(QWidget* control);
    static bool isShown(const QWidget* control);
    static void paint(QPainter& painter, const QWidget* control, const QRectF& shape, double radius);
};

}  // namespace harlune::ui
