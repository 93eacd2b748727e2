#pragma once

#include <QWidget>

class QAbstractSlider;

namespace harlune::ui {

// The volume slider of cards and device rows, 0 to 1. The original theme gets the custom-drawn
// HROriginalSlider, every other theme the platform slider with the theme's tint on its filled part.
//
// The model sets the value with setValue(), which never signals; valueChanged() carries only what
// the user changed, so the slider's rounding never feeds back into the model.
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

    // The slider that takes the input now (a QSlider or an HROriginalSlider).
    QAbstractSlider* control() const { return control_; }

    QSize sizeHint() const override { return {160, height}; }

    static constexpr int height = 24;

signals:
    // The user moved the slider to `value`.
    void valueChanged(double value);
    // The user ended an interaction (the pointer was released; in the original theme also a press,
    // a key or an accessibility action).
    void committed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();  // makes the variant of the current theme
    void showModel();
    QBrush meterFill() const;

    QString label_;
    double value_ = 0;
    bool muted_ = false;
    float meter_ = 0;
    int meterLength_ = 0;  // as last drawn or asked for
    QAbstractSlider* control_ = nullptr;
};

}  // namespace harlune::ui
