#pragma once

#include <QSlider>

#include "ui/controls/WheelNotches.h"
#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

// The sync-delay slider: 0 to 500 whole milliseconds with 11 tick marks. It tracks the pointer
// itself, keeping the distance from the knob's centre at which the knob was grabbed, so grabbing
// the knob never moves it; arrow keys, accessibility steps and wheel notches move by exactly 1 ms.
// The wheel moves it only while it has keyboard focus the user gave it, so that scrolling a list
// past it changes nothing.
//
// actionSent() is the slider's action: sent on every change the user makes and once more when a
// pointer drag ends. A drag ends at the release, and also when the release can no longer arrive
// (the slider is hidden, disabled or loses focus, or a move comes without the button held), so the
// knob never stays detached from the model.
class MillisecondDelaySlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int tickMarks = 11;

    explicit MillisecondDelaySlider(QWidget* parent = nullptr);

    bool isTrackingPointer() const { return isTrackingPointer_; }
    double grabOffset() const { return grabOffset_; }

    // The value from a pointer at `pointerX` (slider coordinates), while tracking.
    void updateValue(double pointerX);
    // The value moves by `delta` ms within 0...500, and the action is sent.
    void step(int delta);
    // Accessibility actions: false, doing nothing, on a disabled slider.
    bool accessibilityIncrement();
    bool accessibilityDecrement();

    // What assistive technology reads as the value, for example "37 milliseconds".
    void setAccessibilityValueDescription(QString description);
    const QString& accessibilityValueDescription() const { return valueDescription_; }

    QRectF knobRect() const;

signals:
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void beginTracking(const QPointF& press);
    void endTracking();
    void setValueQuietly(int milliseconds);

    bool isTrackingPointer_ = false;
    double grabOffset_ = 0;
    QString valueDescription_;
    FocusOrigin focus_;
    WheelNotches wheel_;
};

}  // namespace harlune::ui
