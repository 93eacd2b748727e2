#include "platform/coreaudio/SimulatedDriver.h"

#include <fstream>

namespace harlune::platform {

void SimulatedDriver::scan() {
    bool readable = false;
    if (!folder_.empty()) {
        std::ifstream plist(folder_ / bundleName / "Contents" / "Info.plist");
        readable = plist.is_open();
    }
    loaded_ = readable;
    // A reload is a fresh driver: published until told otherwise.
    activated_ = readable;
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
