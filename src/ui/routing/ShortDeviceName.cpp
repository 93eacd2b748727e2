/*
 * Picks the label for an output device; "Built-in" needs both the built-in kind and a name ending
 * in " Speakers", so a bare "Speakers" does not match.
 */
#include "ui/routing/ShortDeviceName.h"

#include "devices/OutputDeviceManager.h"

namespace harlune::ui {

QString shortDeviceName(const AudioDeviceInfo& device) {
    if (OutputDeviceManager::deviceKind(device.name, device.transportType) == OutputDeviceKind::builtIn &&
        device.name.ends_with(" Speakers")) {
        return QStringLiteral("Built-in");
    }
    return QString::fromStdString(OutputDeviceManager::displayName(device.name));
}

}  // namespace harlune::ui
