#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace harlune::platform {

// An application icon, as a reference the user interface resolves (a resource name or an image
// file); the platform layer never loads images.
struct ApplicationIcon {
    std::string reference;
    bool operator==(const ApplicationIcon&) const = default;
};

struct RunningApplication {
    std::int32_t pid = 0;
    std::string bundleID{};
    std::optional<std::string> name{};
    std::optional<ApplicationIcon> icon{};
    std::optional<std::string> bundlePath{};
    bool operator==(const RunningApplication&) const = default;
};

// An application bundle on disk. The information dictionaries are property lists as JSON objects,
// so a value may be of any type ("CFBundleName" is not necessarily a string).
struct InstalledApplication {
    std::string bundleID{};
    std::string bundlePath{};
    nlohmann::json info = nlohmann::json::object();
    nlohmann::json localizedInfo = nlohmann::json::object();
    std::optional<ApplicationIcon> icon{};
    bool operator==(const InstalledApplication&) const = default;
};

// The running and installed applications, as the window system reports them. Filled by the
// simulated world; any thread may read it.
class Workspace {
public:
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const;
    // In launch order: a snapshot that later launches and exits leave as it is, shared rather than
    // copied, since the mixer asks for it at every refresh.
    std::shared_ptr<const std::vector<RunningApplication>> runningApplications() const;
    std::vector<RunningApplication> runningApplications(const std::string& bundleID) const;
    std::optional<std::string> applicationPath(const std::string& bundleID) const;
    // Information dictionaries of the bundle at a path, when an application is installed there.
    std::optional<nlohmann::json> infoDictionary(const std::string& bundlePath) const;
    std::optional<nlohmann::json> localizedInfoDictionary(const std::string& bundlePath) const;
    std::optional<ApplicationIcon> iconForFile(const std::string& path) const;

    // The world: an application with a pid already running is replaced.
    void addRunningApplication(RunningApplication application);
    void removeRunningApplication(std::int32_t pid);
    void addInstalledApplication(InstalledApplication application);

    // Asks the desktop to open `url` with the application that handles its scheme; false, and
    // nothing opened, when no application does.
    bool openURL(const std::string& url);
    // The world: a scheme ("https") that some application handles, and what was opened so far.
    void addURLHandler(std::string scheme);
    std::vector<std::string> openedURLs() const;

private:
    const InstalledApplication* installedAt(const std::string& bundlePath) const;

    mutable std::mutex mutex_;
    std::shared_ptr<const std::vector<RunningApplication>> running_ =
        std::make_shared<const std::vector<RunningApplication>>();
    std::vector<InstalledApplication> installed_;
    std::vector<std::string> urlSchemes_;
    std::vector<std::string> openedURLs_;
};

}  // namespace harlune::platform
