/*
 * Keeps lists of running and installed applications, URL schemes and opened URLs in memory, for
 * callers to fill and query. One mutex guards them all. The running list is a constant vector
 * behind a shared pointer: a change builds a new vector and swaps the pointer, while the installed
 * list is edited in place.
 */
#include "platform/workspace/Workspace.h"

#include <algorithm>

namespace harlune::platform {

std::optional<RunningApplication> Workspace::runningApplication(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(running_->begin(), running_->end(), [&](const auto& app) { return app.pid == pid; });
    if (it == running_->end()) return std::nullopt;
    return *it;
}

std::shared_ptr<const std::vector<RunningApplication>> Workspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    // Only the pointer is copied; a later add or remove leaves the caller's list as it was.
    return running_;
}

// Several processes may share a bundle ID, so this gathers every match in list order; with none
// the vector is empty.
std::vector<RunningApplication> Workspace::runningApplications(const std::string& bundleID) const {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> found;
    std::copy_if(running_->begin(), running_->end(), std::back_inserter(found),
                 [&](const auto& app) { return app.bundleID == bundleID; });
    return found;
}

std::optional<std::string> Workspace::applicationPath(const std::string& bundleID) const {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(installed_.begin(), installed_.end(), [&](const auto& app) { return app.bundleID == bundleID; });
    if (it == installed_.end()) return std::nullopt;
    return it->bundlePath;
}

// Takes no lock: the caller must hold mutex_, and keep it while using the pointer, which points
// into installed_ and may dangle once that changes.
const InstalledApplication* Workspace::installedAt(const std::string& bundlePath) const {
    auto it = std::find_if(installed_.begin(), installed_.end(), [&](const auto& app) { return app.bundlePath == bundlePath; });
    return it == installed_.end() ? nullptr : &*it;
}

std::optional<nlohmann::json> Workspace::infoDictionary(const std::string& bundlePath) const {
    std::lock_guard lock(mutex_);
    const InstalledApplication* app = installedAt(bundlePath);
    if (!app) return std::nullopt;
    return app->info;
}

std::optional<nlohmann::json> Workspace::localizedInfoDictionary(const std::string& bundlePath) const {
    std::lock_guard lock(mutex_);
    const InstalledApplication* app = installedAt(bundlePath);
    if (!app) return std::nullopt;
    return app->localizedInfo;
}

// The path must equal an installed application's bundlePath exactly; a file inside the bundle
// gives none.
std::optional<ApplicationIcon> Workspace::iconForFile(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const InstalledApplication* app = installedAt(path);
    if (!app) return std::nullopt;
    return app->icon;
}

void Workspace::addRunningApplication(RunningApplication application) {
    std::lock_guard lock(mutex_);
    // Works on a copy, because callers may be reading the current vector without the lock.
    auto running = *running_;
    // Adding a pid that is already listed replaces its entry and moves it to the end.
    std::erase_if(running, [&](const auto& app) { return app.pid == application.pid; });
    running.push_back(std::move(application));
    running_ = std::make_shared<const std::vector<RunningApplication>>(std::move(running));
}

void Workspace::removeRunningApplication(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto running = *running_;
    std::erase_if(running, [&](const auto& app) { return app.pid == pid; });
    running_ = std::make_shared<const std::vector<RunningApplication>>(std::move(running));
}

void Workspace::addInstalledApplication(InstalledApplication application) {
    std::lock_guard lock(mutex_);
    // One entry is kept per bundle ID. Two IDs may still share a path, and installedAt() then
    // finds the earlier entry.
    std::erase_if(installed_, [&](const auto& app) { return app.bundleID == application.bundleID; });
    installed_.push_back(std::move(application));
}

bool Workspace::openURL(const std::string& url) {
    const auto colon = url.find(':');
    // "mailto:a" has the scheme "mailto"; ":a" and "abc" have none and are refused.
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = url.substr(0, colon);
    std::lock_guard lock(mutex_);
    if (std::find(urlSchemes_.begin(), urlSchemes_.end(), scheme) == urlSchemes_.end()) return false;
    // Opening a URL means recording it here, in call order, for openedURLs(); refused ones leave
    // no trace.
    openedURLs_.push_back(url);
    return true;
}

void Workspace::addURLHandler(std::string scheme) {
    std::lock_guard lock(mutex_);
    urlSchemes_.push_back(std::move(scheme));
}

std::vector<std::string> Workspace::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

}  // namespace harlune::platform
