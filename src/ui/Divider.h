#pragma once

#include <QWidget>

namespace harlune::ui {

// A thin horizontal line between the parts of a card or popover, as wide as its parent offers.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace harlune::ui
