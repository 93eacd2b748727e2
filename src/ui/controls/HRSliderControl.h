#pragma once

#include <QSlider>

#include "ui/controls/WheelNotches.h"
#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

// What both volume-slider variants share: the original slider's shape (HROriginalSliderCell), the
// pointer, the keys and the wheel. The variants differ in their fill and in what they commit.
//
// The value runs over 0...resolution. A press beside the knob brings the knob's centre to the
// pointer; a press on the knob grabs it where it is, so grabbing never moves it. Arrow keys step
// by 1 %, Page keys by 10 %. The wheel moves the value only while the slider has keyboard focus
// that the user gave it, 1 % a notch: scrolling a list past a slider must not change it.
// Assistive technology reads the value as a percentage.
//
// edited() carries every value the user sets; committed() the ends of interactions the variant
// commits. The model's values arrive through setValue() with the signals blocked (HRSlider).
class HRSliderControl : public QSlider {
    Q_OBJECT

public:
    static constexpr int resolution = 1000;  // slider steps over 0...1
    static constexpr int percent = resolution / 100;

    // Draw the filled part muted; the value stays.
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
    // What fills the filled part of the track, spanning the whole track; the peak level drawn
    // below the track (HRSlider) takes it too.
    virtual QBrush fill() const = 0;

    // Where the knob is, 0 to 1.
    double fraction() const;
    // The value as assistive technology reads it: "42%".
    QString valueText() const;
    // The knob shows a ring while the slider holds focus the keyboard gave it.
    bool showsFocusRing() const { return focus_.ringVisible(*this); }
    bool isTrackingPointer() const { return tracking_; }

signals:
    void edited(double value);
    void committed();

protected:
    enum class CommitRule {
        atRelease,    // only the release of the pointer ends an interaction
        allButDrags,  // also the press, and every key, wheel and accessibility change
    };

    HRSliderControl(CommitRule rule, QWidget* parent);

    // Track, fill and knob for the knob at `fraction`; the focus ring comes on top.
    virtual void paintSlider(QPainter& painter, double fraction) = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void moveKnobTo(double pointerX);
    void endTracking();

    CommitRule rule_;
    bool tracking_ = false;     // from the press to the release
    bool fromPointer_ = false;  // the change being made comes from the pointer
    double grabOffset_ = 0;     // from the knob's centre to where the pointer grabbed it
    FocusOrigin focus_;
    WheelNotches wheel_;
};

}  // namespace harlune::ui
