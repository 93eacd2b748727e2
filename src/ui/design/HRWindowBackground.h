#pragma once

#include <QWidget>

#include "ui/design/HRAppearance.h"

class QPainter;

namespace harlune::ui {

// The panel's background: the material, the theme's layer (none in standard) and a highlight
// fading down from the top. Fills whatever space its parent gives it.
class HRWindowBackground : public QWidget {
public:
    using QWidget::QWidget;

    // The same background in `bounds`, for shapes that carry it (the panel's card and footer).
    static void paint(QPainter& painter, const QRectF& bounds, HRAppearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace harlune::ui
