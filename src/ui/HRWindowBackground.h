#pragma once

#include <QWidget>

namespace harlune::ui {

// The panel's background: the material, the theme's layer (none in standard) and a highlight
// fading down from the top. Fills whatever space its parent gives it.
class HRWindowBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace harlune::ui
