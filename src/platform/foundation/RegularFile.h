#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileDescriptor.h"

namespace harlune::platform {

// Whole regular files at paths the user names, which may hold anything: a named pipe that would
// block a read for good, a device that never ends, a folder, a link planted in a shared folder.

// The bytes of the regular file at `path` (a link to one is followed), read without waiting on
// anything. None, with `error` saying why in a few words ("a folder, not a file", "larger than
// 64 KiB", the system's reason), for anything else or a file larger than `limit` bytes.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& error);
// The same for a file already open for reading, opened without waiting (O_NONBLOCK).
std::optional<std::string> readRegularFile(const FileDescriptor& file, std::size_t limit, std::string& error);

// Replaces whatever is at `path` (a link there is replaced, never followed) with a new file of
// `bytes`, which only this user may read and write, atomically: a temporary file in the same folder, synced and renamed over it, then the
// folder synced. False, with `error` (the system's reason), when it could not; nothing changed.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// "16 MiB", "64 KiB", "100 bytes": a limit as a reader says it.
std::string byteLimitText(std::size_t bytes);

}  // namespace harlune::platform
