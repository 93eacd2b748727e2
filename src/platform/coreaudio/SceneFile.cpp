/*
 * Caches the outcome of the last read beside the file's identity. One mutex is held through the
 * read and the fault callback, so neither may call back into the same object.
 */
#include "platform/coreaudio/SceneFile.h"

#include <sys/stat.h>

namespace harlune::platform {

namespace {

std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

}  // namespace

SceneFile::SceneFile(std::filesystem::path path, Unreadable unreadable, Read read)
    : path_(std::move(path)), unreadable_(std::move(unreadable)), read_(std::move(read)) {}

std::optional<SceneFile::Identity> SceneFile::identityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Identity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::shared_ptr<const AudioScene> SceneFile::current() {
    std::lock_guard lock(mutex_);
    // Taken before the read: a change made while it is read shows at the next ask.
    const auto identity = identityOf(path_);
    // A failed read is cached too: an unchanged faulty file gives the null `scene_` without
    // another read. A file that can't be stat'ed has no identity, so it is tried at each ask.
    if (identity && identity == readIdentity_) return scene_;
    readIdentity_ = identity;
    std::string error;
    auto scene = read_(path_, error);
    if (scene) {
        // A new object each time, so callers still holding the previous scene keep it unchanged.
        scene_ = std::make_shared<const AudioScene>(std::move(*scene));
        said_.clear();
        return scene_;
    }
    scene_ = nullptr;
    if (said_.insert(error).second && unreadable_) unreadable_(error);
    return nullptr;
}

}  // namespace harlune::platform
