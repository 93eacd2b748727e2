/*
 * Clears one stored setting and a fixed list of files and folders. remove() drops the setting,
 * builds the list from the given folders, and deletes each entry on its own, so one that fails
 * does not stop the rest.
 */
#include "app/LegacyBrowserBridge.h"

#include <system_error>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/StandardDirectories.h"
#include "services/ApplicationEnvironment.h"

namespace fs = std::filesystem;

namespace harlune::app {

namespace {

// The split matters: folders in `relative` are checked for links, while `base` is taken as given.
struct Location {
    fs::path base;
    fs::path relative;
};

std::vector<Location> relativeLocations(const LegacyBrowserBridge::Folders& folders) {
    std::vector<Location> result{
        {folders.applicationFolder, "BrowserExtensions"},
        {folders.applicationFolder, "browser-bridge.json"},
        {folders.diagnosticsFolder, "browser-host.log"},
        {folders.diagnosticsFolder, "browser-host.log.1"},
    };
    std::error_code error;
    // The browser entries are added only if the data folder exists. The error_code overload keeps
    // a failed check from throwing.
    if (folders.applicationSupport && fs::is_directory(*folders.applicationSupport, error)) {
        for (const char* hosts : {"Google/Chrome/NativeMessagingHosts", "Microsoft Edge/NativeMessagingHosts",
                                  "Mozilla/NativeMessagingHosts"}) {
            result.push_back({*folders.applicationSupport, fs::path(hosts) / "org.fenwold.harlune.browser_bridge.json"});
        }
    }
    return result;
}

// Removes what lies at base/relative without following a link: every folder on the way must be a
// real folder, and a link at the end is removed itself.
void removeWithoutFollowingLinks(const Location& location) {
    std::error_code error;
    fs::path path = location.base;
    const fs::path last = location.relative.filename();
    // For Mozilla/NativeMessagingHosts/x.json this checks Mozilla, then NativeMessagingHosts
    // inside it. A bare file name has an empty parent path, so the loop does not run.
    for (const auto& part : location.relative.parent_path()) {
        path /= part;
        if (!fs::is_directory(fs::symlink_status(path, error))) return;
    }
    path /= last;
    // symlink_status describes the link itself. A dangling link therefore still exists here, and a
    // link to a folder is not a directory, so it takes the plain remove below.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return;
    if (fs::is_directory(status)) {
        fs::remove_all(path, error);  // does not follow links inside the folder
    } else {
        fs::remove(path, error);
    }
}

}  // namespace

LegacyBrowserBridge::Folders LegacyBrowserBridge::Folders::live() {
    // Filled by position, so the order must match the fields of Folders.
    return {applicationSupportDirectory(), diagnosticsDirectory(), platform::userDataDirectory()};
}

void LegacyBrowserBridge::remove(platform::UserDefaults& defaults, const Folders& folders) {
    defaults.remove(accessTokenKey);
    for (const auto& location : relativeLocations(folders)) removeWithoutFollowingLinks(location);
}

}  // namespace harlune::app
