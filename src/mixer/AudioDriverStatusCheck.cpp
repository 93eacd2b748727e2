/*
 * Judges the installed driver by comparing its CFBundleVersion with that of the bundled copy. The
 * two currentStatus overloads differ in how they read the installed version, by path or through a
 * PlugInFolder, and both leave the verdict to statusOf, which orders the versions with
 * compareVersions. A version that cannot be read travels on as none, not as an error.
 */
#include "mixer/AudioDriverStatusCheck.h"

#include "devices/VirtualDeviceDriver.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"

namespace harlune::AudioDriverInstaller {

namespace {

// Tests for ASCII digits whatever the locale; std::isdigit would be undefined for a negative char.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run at the front of `text`, removed from it, without its leading zeros.
std::string_view takeNumber(std::string_view& text) {
    std::size_t length = 0;
    while (length < text.size() && isDigit(text[length])) ++length;
    // The result is a view into the caller's characters, not a copy. "007.1" gives "7" and leaves
    // ".1"; a run of zeros keeps one, so "00" gives "0".
    auto number = text.substr(0, length);
    text.remove_prefix(length);
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    return number;
}

}  // namespace

std::optional<std::filesystem::path> resourceDriverURL() {
    const auto& resources = platform::BundleInfo::main()->resourcesDirectory();
    if (resources.empty()) return std::nullopt;
    // Not checked for existence here: install() tests the path, and statusOf finds no version in a
    // missing bundle.
    return resources / virtual_device_driver::bundleName;
}

const std::filesystem::path& halPlugInsDirectory() {
    static const std::filesystem::path directory = "/usr/local/lib/harlune/Plug-Ins/HAL";
    return directory;
}


std::optional<std::string> bundleVersion(const std::filesystem::path& bundle) {
    std::string why;
    const auto bytes =
        platform::readRegularFile(bundle / "Contents" / "Info.plist", platform::PropertyListLimits::maxBytes, why);
    if (!bytes) return std::nullopt;
    return infoPlistVersion(*bytes);
}

std::optional<std::string> infoPlistVersion(std::string_view infoPlist) {
    const auto root = platform::parsePropertyList(infoPlist, platform::PropertyListFormat::xmlOrBinary);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    const plist_t version = plist_dict_get_item(root.get(), "CFBundleVersion");
    if (version == nullptr || plist_get_node_type(version) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    // The text belongs to the parsed list, so it is copied out before root goes.
    const char* text = plist_get_string_ptr(version, &length);
    return std::string(text, length);
}

namespace {

AudioDriverStatus statusOf(const std::optional<std::filesystem::path>& resourceDriver,
                           const std::optional<std::string>& installed) {
    const auto bundled = resourceDriver ? bundleVersion(*resourceDriver) : std::nullopt;
    // Comes before the installed version is looked at: with nothing to compare against, even an
    // installed driver is reported as unavailable.
    if (!bundled) return AudioDriverStatus::unavailable();
    if (!installed) return AudioDriverStatus::notInstalled();
    // Only an older driver is outdated; an installed 2.0 beside a bundled 1.9 counts as installed.
    if (compareVersions(*installed, *bundled) < 0) return AudioDriverStatus::outdated(*installed, *bundled);
    return AudioDriverStatus::installed(*installed);
}

}  // namespace

AudioDriverStatus currentStatus(const std::optional<std::filesystem::path>& resourceDriver,
                                const std::filesystem::path& installedDriver) {
    return statusOf(resourceDriver, bundleVersion(installedDriver));
}

AudioDriverStatus currentStatus(const std::optional<std::filesystem::path>& resourceDriver,
                                const platform::PlugInFolder& plugInFolder) {
    const auto info = plugInFolder.readFile(
        std::filesystem::path(virtual_device_driver::bundleName) / "Contents" / "Info.plist",
        platform::PropertyListLimits::maxBytes);
    return statusOf(resourceDriver, info ? infoPlistVersion(*info) : std::nullopt);
}

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (isDigit(a.front()) && isDigit(b.front())) {
            // Comparing digits instead of converting them means that no length of number can
            // overflow. For "1.2" and "1.10" the ones and the dots match, then "2" is shorter than
            // "10" and so less.
            const auto left = takeNumber(a);
            const auto right = takeNumber(b);
            // Without leading zeros the longer number is the larger; equal lengths compare as text.
            if (auto order = left.size() <=> right.size(); order != 0) return order;
            if (auto order = left.compare(right) <=> 0; order != 0) return order;
            continue;
        }
        // The casts make bytes above 127 sort after ASCII whether or not char is signed.
        if (auto order = std::uint8_t(a.front()) <=> std::uint8_t(b.front()); order != 0) return order;
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    // At least one side is used up here: "1.0" against "1.0.0" leaves nothing against ".0", so the
    // longer one is greater.
    return a.size() <=> b.size();
}

}  // namespace harlune::AudioDriverInstaller
