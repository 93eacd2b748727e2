#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/PathWalk.h"

namespace harlune::platform {

// A folder as the system resolves it now, and why someone other than this user and root could
// change what it holds.
struct FolderTrust {
    // Where the path leads (see PathWalk::path): the folder to use, as it was judged.
    std::filesystem::path folder;
    // In a few words naming the place ("/srv/shared is writable by others", "/home/bob belongs to
    // user 1001"); none when no one else can change it.
    std::optional<std::string> whyOthersCanChange;
    // The folder judged, held open (O_PATH) so that what is read through it is what was judged,
    // whatever is put at its name since; not open when it is refused or not there.
    FileDescriptor handle;
    // The entries the walk looked up on the way (PathWalk::followed): while none of them changes,
    // the path leads where it led.
    std::vector<PathWalk::Step> way;
};

// A file read below a judged folder.
struct FileBelow {
    // None when the folder or an entry below it is refused, or the file is not there or is no
    // regular file within the limit.
    std::optional<std::string> bytes;
    // Why an entry below the folder is refused, in words as FolderTrust's ("/p/Harlune.driver is a
    // link, not followed"); none when none was.
    std::optional<std::string> whyOthersCanChange;
};

// Judges `folder` as the system resolves it, entry by entry from / (PathWalk): every entry on the
// way, a link included, must belong to root or this user, and every folder be writable by neither
// group nor others, except, above the folder itself, one with the sticky bit (as /tmp), since no
// one else may move or replace what this user or root made in it: the rules of the driver's
// install script. The folder itself may be written by no one else, sticky or not; one not there
// yet is judged by the folder it would be made in.
FolderTrust judgeFolder(const std::filesystem::path& folder);

// The regular file at `relative` below the folder judged, of at most `limit` bytes, reached through
// the folder's handle entry by entry, each opened without following a link: a link below is refused,
// as is an entry of another user and one, the file or a folder, that group or others may write
// (sticky or not, as the folder itself). Read without waiting on anything. Nothing below a refused folder is opened.
FileBelow readFileBelow(const FolderTrust& folder, const std::filesystem::path& relative, std::size_t limit);

// "… belongs to user 1001" ("the link …" for a link) when someone other than this user and root
// owns `entry`, who could change it or, for a link, point it anywhere.
std::optional<std::string> whyAnotherUserOwns(const std::filesystem::path& entry, const struct stat& info);

}  // namespace harlune::platform
