#pragma once

#include <QWidget>

namespace harlune::ui {

// A thin horizontal line between the parts of a card or popover, as wide as its parent offers.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

    // Fades the line (the panel's section divider is fainter than the others).
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_ = 1;
};

}  // namespace harlune::ui
