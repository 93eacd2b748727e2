#pragma once

#include <QRectF>

#include "ui/design/HRAppearance.h"

class QPainter;

namespace harlune::ui {

// The box of the panel's check boxes, the routing editors' and the panel's menu's alike: ticked, a
// box of the theme's accent with a white tick; unticked, an outline light enough to stand out 3:1
// from the dark panel and menu it lies on. A box that cannot be changed is drawn faded.
void paintCheckBoxIndicator(QPainter& painter, const QRectF& box, bool ticked, bool enabled, HRAppearance theme);

}  // namespace harlune::ui
