/*
 * Keeps what the driver remembers between loads: a load replaces the folder and both flags and
 * forgets the last device, so device() returns its built-in spec until remember() is called again.
 */
#include "platform/coreaudio/SimulatedDriver.h"

#include <string>

#include "platform/foundation/PropertyList.h"

namespace harlune::platform {

bool SimulatedDriver::holdsBundle(const PlugInFolder& folder) {
    return folder.readFile(std::filesystem::path(bundleName) / "Contents" / "Info.plist", PropertyListLimits::maxBytes)
        .has_value();
}

void SimulatedDriver::load(PlugInFolder folder, bool bundlePresent) {
    folder_ = std::move(folder);
    loaded_ = bundlePresent;
    // A reload is a fresh driver: published until told otherwise.
    activated_ = bundlePresent;
    // Without this, a device withdrawn before the reload would come back with its old spec.
    lastDevice_.reset();
}

DeviceSpec SimulatedDriver::device() const {
    if (lastDevice_) return *lastDevice_;
    return DeviceSpec{
        .uid = deviceUID,
        .name = "Harlune",
        .transportType = transport::virtualDevice,
        .outputStreams = {2},
        .volumeControl = VolumeControl::main,
        .hasMute = true,
    };
}

}  // namespace harlune::platform
