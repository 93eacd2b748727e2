#pragma once

namespace harlune::virtual_device_driver {

// What Harlune and its HAL driver agree on. The driver ships beside the application but is not
// part of it: Harlune posts the two notifications (never observing them), finds the device by its
// UID among the outputs, and reads the bundle's version from "Contents/Info.plist".
inline constexpr const char* deviceUID = "org.fenwold.harlune.device";
inline constexpr const char* activateNotification = "org.fenwold.harlune.driver.activate";
inline constexpr const char* deactivateNotification = "org.fenwold.harlune.driver.deactivate";
inline constexpr const char* bundleName = "Harlune.driver";
// The code identifier the driver is signed with, which the installer requires of a copy.
inline constexpr const char* codeIdentifier = "org.fenwold.harlune.driver";

}  // namespace harlune::virtual_device_driver
