#pragma once

#include <QWidget>

#include "ui/controls/HRSliderControl.h"

namespace harlune::ui {

// The volume slider of cards and device rows, 0 to 1. The original theme gets HROriginalSlider,
// every other theme HRTintedSlider: the same shape, filled with the theme's tint.
//
// The model sets the value with setValue(), which never signals; valueChanged carries only what
// the user changed, so the slider's rounding never feeds back into the model.
//
// The theme is looked up again whenever the slider may have moved to another tree (it is
// re-parented, shown, or the palette changes) and when the tree's theme changes.
class HRSlider : public QWidget {
    Q_OBJECT

public:
    explicit HRSlider(QString label, QWidget* parent = nullptr);

    // From the model.
    void setValue(double value);
    double value() const { return value_; }
    // Accessibility label.
    void setLabel(QString label);
    // Draw the filled part muted; the value stays.
    void setMuted(bool muted);
    // The caller's meter level (0 to 1), drawn as a PeakMeterBar below the track in either
    // variant. The slider repaints only when the bar's drawn length changes.
    void setMeter(float level);
    float meter() const { return meter_; }
    // The bar's drawn length in device pixels.
    int meterLength() const;

    // The slider that takes the input now (an HROriginalSlider or an HRTintedSlider).
    HRSliderControl* control() const { return control_; }

    QSize sizeHint() const override { return {160, height}; }

    static constexpr int height = 24;

signals:
    // The user moved the slider to `value`.
    void valueChanged(double value);
    // The user ended an interaction (the pointer was released; in the original theme also a press,
    // a key, a wheel notch or an accessibility action).
    void committed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();  // makes the variant of the current theme
    void showModel();

    QString label_;
    double value_ = 0;
    bool muted_ = false;
    float meter_ = 0;
    int meterLength_ = 0;  // as last drawn or asked for
    HRSliderControl* control_ = nullptr;
};

}  // namespace harlune::ui
