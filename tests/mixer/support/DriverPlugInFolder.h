#pragma once

#include <filesystem>
#include <fstream>

#include "devices/VirtualDeviceDriver.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::testsupport {

// A plug-in folder of the simulated audio system's own, where a test puts the driver and takes
// it away again.
class DriverPlugInFolder {
public:
    // Puts the driver in and points the audio system here: the loaded driver publishes the virtual
    // device at once.
    void install(platform::AudioSystem& audio) const {
        const auto contents = folder_.path() / virtual_device_driver::bundleName / "Contents";
        std::filesystem::create_directories(contents);
        std::ofstream(contents / "Info.plist") << "<plist/>";
        audio.setPlugInFolder(folder_.path());
    }

    // Takes the driver out; the audio system drops it at its next restart.
    void remove() const { std::filesystem::remove_all(folder_.path() / virtual_device_driver::bundleName); }

private:
    TemporaryFolder folder_;
};

}  // namespace harlune::testsupport
