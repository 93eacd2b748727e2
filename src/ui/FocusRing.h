#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace harlune::ui {

// The keyboard-focus outline of the routing views' buttons and check boxes: the theme's accent
// around `shape`. Those controls take focus from the keyboard only, so the ring shows exactly when
// the keyboard is on them.
void paintFocusRing(QPainter& painter, const QWidget* control, const QRectF& shape, double radius);

}  // namespace harlune::ui
