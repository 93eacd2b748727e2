#pragma once

#include <chrono>

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace harlune::ui {

// A motion token: how long a change animates and along which curve.
struct HRMotion {
    std::chrono::milliseconds duration;
    QEasingCurve curve;

    // Press and hover feedback: ease-out, 0.12 s.
    static const HRMotion& press();
    static HRMotion easeOut(std::chrono::milliseconds duration);
};

// A number that eases towards its target, redrawing its widget on every step.
class HRAnimatedValue : public QObject {
public:
    HRAnimatedValue(QWidget* owner, double initial);

    double value() const { return value_; }
    void animateTo(double target, const HRMotion& motion);
    void jumpTo(double target);

private:
    QWidget* owner_;
    QVariantAnimation* animation_;
    double value_;
    double target_;
};

}  // namespace harlune::ui
