#pragma once

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

// A labelled on/off switch of the device cards: the label, then a 36 × 20 capsule filled with the
// theme's tint when on (white at 0.18 when off) under a white knob at the matching end.
//
// A click on the capsule only emits clicked(): the owner asks the model, and the knob moves when
// the model's new value arrives through setOn(), which never signals. Assistive technology sees a
// toggle button with the accessible name the owner sets, its state, and a toggle action that
// clicks.
class HRAccentSwitch : public QAbstractButton {
public:
    static constexpr double capsuleWidth = 36;
    static constexpr double capsuleHeight = 20;
    static constexpr double knobDiameter = 16;

    explicit HRAccentSwitch(const QString& label, QWidget* parent = nullptr);

    // From the model.
    void setOn(bool on);
    bool isOn() const { return on_; }

    QRectF capsuleRect() const;
    QRectF knobRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool on_ = false;
    FocusOrigin focus_;
};

}  // namespace harlune::ui
