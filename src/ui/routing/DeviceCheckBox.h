#pragma once

#include <QCheckBox>

#include "ui/design/FocusOrigin.h"

#include "devices/AudioDeviceInfo.h"

namespace harlune::ui {

class DeviceLabel;

// A device check box of the routing editors. It ignores the value a click would give it: a click
// only emits clicked(), the editor calls the model, and the box shows what the model answers
// through setState(), which never signals. The whole row, label included, is the click target.
class DeviceCheckBox : public QCheckBox {
public:
    explicit DeviceCheckBox(QWidget* parent = nullptr);

    // `outputEnabled`: the device may be played to (else the label says "Disabled");
    // `clickable`: the user may change this box now.
    void setState(const AudioDeviceInfo& device, bool outputEnabled, bool ticked, bool clickable);

    const AudioDeviceInfo& device() const { return device_; }
    DeviceLabel* label() const { return label_; }
    // The box itself, beside the first line of the name.
    QRectF indicatorRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override {}

private:
    FocusOrigin focus_;
    AudioDeviceInfo device_;
    DeviceLabel* label_;
};

}  // namespace harlune::ui
