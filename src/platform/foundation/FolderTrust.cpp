#include "platform/foundation/FolderTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/foundation/PathWalk.h"
#include "platform/foundation/RegularFile.h"

namespace harlune::platform {

namespace fs = std::filesystem;

namespace {

// Who besides the owner may change a file, or make, remove and rename entries in a folder; none when
// no one.
std::optional<std::string> writersBesidesOwner(const struct stat& info) {
    if (info.st_mode & S_IWOTH) return "others";
    if (info.st_mode & S_IWGRP) return "its group";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> whyAnotherUserOwns(const fs::path& entry, const struct stat& info) {
    if (info.st_uid == 0 || info.st_uid == ::geteuid()) return std::nullopt;
    return (S_ISLNK(info.st_mode) ? "the link " : "") + entry.string() + " belongs to user " +
           std::to_string(info.st_uid);
}

FolderTrust judgeFolder(const fs::path& folder) {
    PathWalk walk(folder, [](const fs::path& entry, const struct stat& info, const struct stat&) -> std::optional<std::string> {
        if (auto why = whyAnotherUserOwns(entry, info)) return why;
        // A link's own mode means nothing; only its owner and its folder can change it. In a sticky
        // folder no one else may move or replace what this user or root made.
        if (!S_ISDIR(info.st_mode) || (info.st_mode & S_ISVTX) != 0) return std::nullopt;
        if (const auto writers = writersBesidesOwner(info)) return entry.string() + " is writable by " + *writers;
        return std::nullopt;
    });
    if (walk.refusal()) return {walk.path(), walk.refusal(), {}, walk.followed()};
    // The folder itself, or the one it would be made in: no one else may make entries there,
    // whatever protects the names in it.
    if (const auto writers = writersBesidesOwner(walk.reachedInfo())) {
        return {walk.path(),
                (walk.complete() ? std::string() : walk.path().string() + " is not there yet, and ") +
                    walk.reached().string() + " is writable by " + *writers,
                {},
                walk.followed()};
    }
    return {walk.path(), std::nullopt, walk.complete() ? walk.takeFolder() : FileDescriptor(), walk.followed()};
}

FileBelow readFileBelow(const FolderTrust& folder, const fs::path& relative, std::size_t limit) {
    if (folder.whyOthersCanChange || !folder.handle.isOpen()) return {};
    fs::path entry = folder.folder;
    FileDescriptor reached;
    const auto names = std::vector<fs::path>(relative.begin(), relative.end());
    for (std::size_t at = 0; at < names.size(); ++at) {
        entry /= names[at];
        const int in = at == 0 ? folder.handle.get() : reached.get();
        const bool last = at + 1 == names.size();
        // O_PATH and O_NOFOLLOW open a link itself; the file is opened to be read, without waiting
        // on a named pipe, and a link there fails to open.
        FileDescriptor opened(::openat(in, names[at].c_str(),
                                       (last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH) | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (last && !opened.isOpen() && errno == ELOOP) return {{}, entry.string() + " is a link, not followed"};
        if (!opened.isOpen() || ::fstat(opened.get(), &info) != 0) return {};
        if (S_ISLNK(info.st_mode)) return {{}, entry.string() + " is a link, not followed"};
        if (auto why = whyAnotherUserOwns(entry, info)) return {{}, std::move(why)};
        // What group or others may write, the file as much as the folders, they could make say anything.
        if (const auto writers = writersBesidesOwner(info)) return {{}, entry.string() + " is writable by " + *writers};
        if (last) {
            std::string error;
            return {readRegularFile(opened, limit, error), std::nullopt};
        }
        if (!S_ISDIR(info.st_mode)) return {};
        reached = std::move(opened);
    }
    return {};
}

}  // namespace harlune::platform
