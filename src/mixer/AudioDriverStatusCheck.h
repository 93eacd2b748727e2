#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "devices/AudioDriverStatus.h"
#include "platform/coreaudio/PlugInFolder.h"

// Where the HAL driver lives and whether it is installed and current. Read-only: installing and
// removing the driver are the installer's.
namespace harlune::AudioDriverInstaller {

// The copy of the driver in the main bundle's resources; none when the bundle has no resources
// folder.
std::optional<std::filesystem::path> resourceDriverURL();
// The audio system's HAL plug-in folder, where an installed driver lives (decided once). The
// application points the audio system at this same folder.
const std::filesystem::path& halPlugInsDirectory();

// "CFBundleVersion" of the bundle's "Contents/Info.plist" (XML or binary) when it is a string;
// none for a missing or unreadable file (anything but a regular file within the property-list
// size limit, which is read without waiting on anything), a parse error or another value type.
std::optional<std::string> bundleVersion(const std::filesystem::path& bundle);
// The same read from the bytes of an Info.plist; a list beyond the property-list limits has none.
std::optional<std::string> infoPlistVersion(std::string_view infoPlist);

// The status of the installed driver against the resource copy. Never fails.
AudioDriverStatus currentStatus(const std::optional<std::filesystem::path>& resourceDriver,
                                const std::filesystem::path& installedDriver);
// The same for the driver in the audio system's plug-in folder, judged afresh and read through the
// folder judged, with no link below it followed (PlugInFolder::readFile): nothing is read from a
// folder or a bundle that is refused (a file planted there could be anything), and the driver
// counts as not installed there.
AudioDriverStatus currentStatus(const std::optional<std::filesystem::path>& resourceDriver,
                                const platform::PlugInFolder& plugInFolder);

// Versions compared as text with runs of digits compared by their numeric value and everything
// else character by character, independent of the locale: "1.2" < "1.10", "1.01" == "1.1",
// "1.0" < "1.0.0".
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

}  // namespace harlune::AudioDriverInstaller
