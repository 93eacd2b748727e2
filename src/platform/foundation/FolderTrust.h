#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace harlune::platform {

// Why someone other than this user and root could change what `folder` holds, in a few words
// naming the place ("/srv/shared is writable by others", "/home/bob belongs to user 1001"); none
// when no one else can.
//
// The folder and every folder above it up to / must belong to root or this user and be writable
// by neither group nor others; above the folder itself, one of root's with the sticky bit (as
// /tmp) may be writable by all, since no one else may move or replace what it holds. A folder that
// is not there yet is judged by the nearest one above it that is, where it would be made, which
// must then be writable by no one else, sticky or not. A link on the way is judged as a link (its
// owner could point it elsewhere), and so is where it leads.
std::optional<std::string> whyOthersCanChange(const std::filesystem::path& folder);

}  // namespace harlune::platform
