#pragma once

#include <QRectF>

class QPainter;

namespace harlune::ui {

// The keyboard-focus ring of the routing views' buttons and check boxes, drawn inside `bounds`
// in the panel's focus-ring colour. Each control decides with its FocusOrigin whether to draw it.
void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius);

}  // namespace harlune::ui
