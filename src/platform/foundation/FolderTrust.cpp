#include "platform/foundation/FolderTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harlune::platform {

namespace fs = std::filesystem;

namespace {

bool isTrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Judges the entries on the way from `folder` (absolute, normal) up to /, each as what it is:
// a link is not followed.
std::optional<std::string> judgeEntries(const fs::path& folder) {
    // The folder itself, or for one not there yet the folder it would be made in: no one else may
    // write there, whatever protects the names in it.
    bool holdsFolder = true;
    bool missing = false;
    for (fs::path at = folder;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) return at.string() + ": " + std::strerror(errno);
            missing = true;
        } else {
            const bool isLink = S_ISLNK(info.st_mode);
            if (!isTrustedOwner(info.st_uid)) {
                return (isLink ? "the link " : "") + at.string() + " belongs to user " + std::to_string(info.st_uid);
            }
            // A link's own mode means nothing; only its owner and its folder can change it.
            const bool byOthers = (info.st_mode & S_IWOTH) != 0;
            const bool writable = byOthers || (info.st_mode & S_IWGRP) != 0;
            const bool sticky = info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
            if (!isLink && writable && (holdsFolder || !sticky)) {
                return (missing ? folder.string() + " is not there yet, and " : std::string()) + at.string() +
                       " is writable by " + (byOthers ? "others" : "its group");
            }
            holdsFolder = false;
        }
        if (at == at.parent_path()) return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> whyOthersCanChange(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (!error && !absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    // Where the links on the way lead, and the part not there yet.
    const fs::path resolved = error ? fs::path() : fs::weakly_canonical(absolute, error);
    if (error) return folder.string() + ": " + error.message();
    if (auto why = judgeEntries(absolute)) return why;
    if (resolved != absolute) return judgeEntries(resolved);
    return std::nullopt;
}

}  // namespace harlune::platform
