#pragma once

#include <QObject>

class QAbstractButton;
class QPainter;
class QRectF;

namespace harlune::ui {

class HRAnimatedValue;

// Press feedback of the panel's custom buttons: while held down the button's drawing shrinks to
// 0.96 about its centre (not with Reduce Motion) and dims to 0.85, easing with HRMotion::press.
class HRPressStyle : public QObject {
public:
    explicit HRPressStyle(QAbstractButton* button);

    // Called first in the button's paint event: applies the feedback to `painter` for `bounds`.
    void apply(QPainter& painter, const QRectF& bounds);

    static constexpr double pressedScale = 0.96;
    static constexpr double pressedOpacity = 0.85;

private:
    QAbstractButton* button_;
    HRAnimatedValue* pressed_;  // 0 released, 1 pressed
};

}  // namespace harlune::ui
