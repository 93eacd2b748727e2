#include "platform/foundation/PathWalk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace harlune::platform {

namespace fs = std::filesystem;

PathWalk::PathWalk(const fs::path& path, const Judge& judge) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, error);
    if (error) {
        path_ = path;
        refuse(path.string() + ": " + error.message());
        return;
    }
    // The names still to follow, the next first, and those after the last folder reached that are
    // not there.
    std::deque<std::string> rest;
    for (const auto& name : absolute.relative_path()) rest.push_back(name.string());
    std::vector<std::string> missing;
    int links = 0;
    for (std::string name = "/";;) {
        const fs::path entry = name == "/" ? fs::path("/") : name == ".." ? reached_.parent_path() : reached_ / name;
        struct stat info {};
        bool gone = false;
        const auto stopAt = [&](std::optional<std::string> why) {
            if (why) refuse(std::move(*why));
            path_ = entry;
            for (const auto& unfollowed : rest) path_ /= unfollowed;
        };
        const int opened = openEntry(name.c_str(), entry, judge, info, gone);
        if (gone) {
            missing.push_back(name);
        } else if (opened < 0) {
            stopAt(std::nullopt);
            return;
        } else if (S_ISLNK(info.st_mode)) {
            // The target of the link that was judged, not of one put in its place since.
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(opened, "", target, sizeof target);
            // An empty target leads nowhere, as the system resolves it.
            const int error = length == 0 ? ENOENT : errno;
            ::close(opened);
            if (length <= 0 || ++links > maxLinks) {
                stopAt(length <= 0 ? entry.string() + ": " + std::strerror(error)
                                   : "too many links on the way to " + absolute.string());
                return;
            }
            const fs::path leadsTo(std::string(target, std::size_t(length)));
            std::vector<std::string> names;
            for (const auto& part : leadsTo.relative_path()) names.push_back(part.string());
            rest.insert(rest.begin(), names.begin(), names.end());
            if (leadsTo.is_absolute()) rest.push_front("/");
        } else if (!S_ISDIR(info.st_mode)) {
            ::close(opened);
            stopAt(entry.string() + " is not a folder");
            return;
        } else {
            enter(opened, entry, info);
        }
        // The next name that is to be opened; one after a name not there is not there either.
        for (;;) {
            if (rest.empty()) {
                complete_ = missing.empty();
                path_ = reached_;
                for (const auto& part : missing) path_ /= part;
                return;
            }
            name = std::move(rest.front());
            rest.pop_front();
            if (name.empty() || name == ".") continue;
            if (name == ".." && !missing.empty()) {
                missing.pop_back();
            } else if (name != ".." && !missing.empty()) {
                missing.push_back(name);
            } else {
                break;
            }
        }
    }
}

int PathWalk::openEntry(const char* name, const fs::path& entry, const Judge& judge, struct stat& info, bool& missing) {
    // O_PATH opens a link itself, and a folder without needing to read it.
    const bool up = std::strcmp(name, "..") == 0;
    const bool root = std::strcmp(name, "/") == 0;
    if (!up && !root) followed_.push_back({reached_, name});
    const int opened = ::openat(folder_.isOpen() ? folder_.get() : AT_FDCWD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        missing = errno == ENOENT && !up;
        if (!missing) refuse(entry.string() + ": " + std::strerror(errno));
        return -1;
    }
    // What holds the entry: for / itself, for ".." the folder above it (at / itself again), else
    // the folder reached so far.
    struct stat in {};
    if (::fstat(opened, &info) != 0 || (up && ::fstatat(opened, "..", &in, 0) != 0)) {
        refuse(entry.string() + ": " + std::strerror(errno));
    } else if (auto why = judge(entry, info, root ? info : up ? in : reachedInfo_)) {
        refuse(std::move(*why));
    } else {
        return opened;
    }
    ::close(opened);
    return -1;
}

void PathWalk::enter(int folder, fs::path path, const struct stat& info) {
    folder_ = FileDescriptor(folder);
    reached_ = std::move(path);
    reachedInfo_ = info;
}

void PathWalk::refuse(std::string why) {
    refusal_ = std::move(why);
    folder_ = FileDescriptor();
}

}  // namespace harlune::platform
