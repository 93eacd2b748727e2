#pragma once

#include <QWidget>

class QTimer;

namespace harlune::ui {

// The small indeterminate progress indicator of the panel's waiting states: twelve spokes, the
// brightest one going round while the indicator is on screen.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace harlune::ui
