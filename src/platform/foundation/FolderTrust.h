#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace harlune::platform {

// A folder as the system resolves it now, and why someone other than this user and root could
// change what it holds.
struct FolderTrust {
    // Where the path leads (see PathWalk::path): the folder to use, as it was judged.
    std::filesystem::path folder;
    // In a few words naming the place ("/srv/shared is writable by others", "/home/bob belongs to
    // user 1001"); none when no one else can change it.
    std::optional<std::string> whyOthersCanChange;

    bool operator==(const FolderTrust&) const = default;
};

// Judges `folder` as the system resolves it, entry by entry from / (PathWalk): every entry on the
// way, a link included, must belong to root or this user, and every folder be writable by neither
// group nor others, except, above the folder itself, one with the sticky bit (as /tmp), since no
// one else may move or replace what this user or root made in it: the rules of the driver's
// install script. The folder itself may be written by no one else, sticky or not; one not there
// yet is judged by the folder it would be made in.
FolderTrust judgeFolder(const std::filesystem::path& folder);

// "… belongs to user 1001" ("the link …" for a link) when someone other than this user and root
// owns `entry`, who could change it or, for a link, point it anywhere.
std::optional<std::string> whyAnotherUserOwns(const std::filesystem::path& entry, const struct stat& info);

}  // namespace harlune::platform
