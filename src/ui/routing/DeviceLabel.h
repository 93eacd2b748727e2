#pragma once

#include <QWidget>

#include "devices/AudioDeviceInfo.h"

class QLabel;

namespace harlune::ui {

// The label of a device check box in the routing editors: the device's short name, wrapping onto
// further lines when it is long, and "Disabled" at the trailing edge while the output is disabled.
class DeviceLabel : public QWidget {
public:
    explicit DeviceLabel(QWidget* parent = nullptr);

    void setDevice(const AudioDeviceInfo& device, bool enabled);

    QLabel* name() const { return name_; }
    // Shown only while the output is disabled.
    QLabel* disabledNote() const { return disabledNote_; }

private:
    QLabel* name_;
    QLabel* disabledNote_;
};

}  // namespace harlune::ui
