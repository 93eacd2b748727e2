#include "platform/foundation/StandardDirectories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/foundation/FolderTrust.h"

namespace harlune::platform {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> xdgDirectory(const char* variable, const char* underHome) {
    if (auto folder = absoluteVariable(variable)) return folder;
    if (auto home = absoluteVariable("HOME")) return *home / underHome;
    return std::nullopt;
}

}  // namespace

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat: a symbolic link planted under the name is refused, not followed. And whoever could
    // change a folder on the way could move this one away and put one of theirs at its name.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0 && !judgeFolder(folder).whyOthersCanChange;
}

bool makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);  // an existing folder is checked below like a new one
    return isPrivateFolder(folder);
}

std::optional<std::filesystem::path> userConfigDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> userDataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> userCacheDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path perUserTemporaryDirectory() {
    return absoluteVariable("TMPDIR").value_or("/tmp") / ("harlune-" + std::to_string(::geteuid()));
}

std::filesystem::path privateTemporaryDirectory() {
    const auto perUser = perUserTemporaryDirectory();
    if (makePrivateFolder(perUser)) return perUser;
    const std::filesystem::path temporary = perUser.parent_path();

    static std::mutex mutex;
    static std::optional<std::filesystem::path> unpredictable;
    const std::lock_guard lock(mutex);
    if (!unpredictable) {
        std::string pattern = (temporary / "harlune-XXXXXX").string();
        unpredictable = ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : temporary;
    }
    return *unpredictable;
}

}  // namespace harlune::platform
