#pragma once

#include <QString>

#include "devices/AudioDeviceInfo.h"

namespace harlune::ui {

// The name every panel view shows for an output device: "Built-in" for built-in speakers, else the
// device manager's short form of its name.
QString shortDeviceName(const AudioDeviceInfo& device);

}  // namespace harlune::ui
