#pragma once

#include <filesystem>
#include <optional>

#include "platform/coreaudio/AudioObjects.h"
#include "platform/coreaudio/PlugInFolder.h"

namespace harlune::platform {

// The HAL driver that publishes Harlune's virtual output device. The audio system loads it when
// "Harlune.driver/Contents/Info.plist" is readable in its plug-in folder, which it scans when the
// folder is set and at every service restart; a loaded driver starts activated, and the activate
// and deactivate notifications publish and withdraw its device. This class holds the driver's
// state; the audio system adds and removes the device it asks for.
class SimulatedDriver {
public:
    static constexpr const char* deviceUID = "org.fenwold.harlune.device";
    static constexpr const char* activateNotification = "org.fenwold.harlune.driver.activate";
    static constexpr const char* deactivateNotification = "org.fenwold.harlune.driver.deactivate";
    static constexpr const char* bundleName = "Harlune.driver";

    // Whether `folder` holds the bundle: the folder judged afresh and not refused (nothing is read
    // from one that is), and the bundle's Info.plist there, read through the folder judged with no
    // link followed on the way (PlugInFolder::readFile), a regular file within the property-list
    // size limit, read without waiting on anything (a plug-in folder may hold a named pipe or a
    // device). It reads the file system, so the audio system calls it without its lock held.
    static bool holdsBundle(const PlugInFolder& folder);

    const PlugInFolder& plugInFolder() const { return folder_; }
    // Loads the driver afresh from `folder`, as holdsBundle found it: a driver that is (re)loaded
    // starts activated.
    void load(PlugInFolder folder, bool bundlePresent);
    void setActivated(bool activated) { activated_ = activated; }

    bool isLoaded() const { return loaded_; }
    bool publishesDevice() const { return loaded_ && activated_; }

    // The device to publish: as the driver last withdrew it, else fresh (2 channels, volume on
    // the main element, mute).
    DeviceSpec device() const;
    void remember(DeviceSpec withdrawn) { lastDevice_ = std::move(withdrawn); }

private:
    PlugInFolder folder_;
    bool loaded_ = false;
    bool activated_ = false;
    std::optional<DeviceSpec> lastDevice_;
};

}  // namespace harlune::platform
