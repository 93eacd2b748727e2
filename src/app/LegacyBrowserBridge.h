#pragma once

#include <filesystem>
#include <optional>

namespace harlune::platform {
class UserDefaults;
}

namespace harlune::app {

// The leftovers of a former browser-extension bridge, removed at every launch.
struct LegacyBrowserBridge {
    static constexpr const char* accessTokenKey = "org.fenwold.harlune.bridgeAccessToken";

    // The folders the leftovers lie in.
    struct Folders {
        std::filesystem::path applicationFolder;
        std::filesystem::path diagnosticsFolder;
        // The user's own application data folder, where the browsers' native-messaging folders
        // were; none when the user has none.
        std::optional<std::filesystem::path> applicationSupport;

        // The running application's (the application and diagnostics folders are created).
        static Folders live();
    };

    // Removes the access token from `defaults` and whatever lies at each location: a folder with
    // its contents, a file, or a link itself (never what it points to). A location reached through
    // a link below its base folder is left alone. Errors are ignored: what cannot be removed stays.
    static void remove(platform::UserDefaults& defaults, const Folders& folders);
};

}  // namespace harlune::app
