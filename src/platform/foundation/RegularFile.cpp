/*
 * Reads whole regular files up to a size limit and replaces files atomically, giving the reason
 * for a failure in `error`. The path overload of readRegularFile only opens the file and hands the
 * descriptor to the other overload, which judges type and size on that descriptor, so what is
 * checked is what is read. replaceFile fills a temporary file beside the target and renames it
 * into place only after the bytes are written, synced and closed.
 */
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harlune::platform {

namespace {

// What is at a path that is not a regular file, as a reader says it.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISFIFO(mode)) return "a named pipe, not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

// A write may take only some of the bytes, so those taken are cut from the front and the rest is
// tried again: of 10 bytes with 4 taken, 6 remain. On false, errno still holds the reason.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

}  // namespace

std::string byteLimitText(std::size_t bytes) {
    // Only an exact multiple gets the larger unit: 65536 is "64 KiB", while 1536 stays "1536
    // bytes".
    if (bytes >= 1 << 20 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1 << 10 && bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& error) {
    // Non-blocking: opening a named pipe then returns at once, to be refused below.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return readRegularFile(fd, limit, error);
}

std::optional<std::string> readRegularFile(const FileDescriptor& fd, std::size_t limit, std::string& error) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kindOf(info.st_mode);
        return std::nullopt;
    }
    const std::string tooLarge = "larger than " + byteLimitText(limit);
    // Checked before reserve, so that a huge file is refused without asking for memory of its
    // size.
    if (std::uintmax_t(info.st_size) > limit) {
        error = tooLarge;
        return std::nullopt;
    }
    // The file may grow while it is read: reading stops one chunk past the limit.
    std::string bytes;
    bytes.reserve(std::size_t(info.st_size));
    char chunk[65536];
    // At exactly `limit` bytes the loop still reads once more: 0 then means the file fits, and a
    // single further byte makes it too large.
    while (bytes.size() <= limit) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.append(chunk, std::size_t(count));
    }
    if (bytes.size() > limit) {
        error = tooLarge;
        return std::nullopt;
    }
    return bytes;
}

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // mkostemp writes the chosen name over the X's in this string, which rename and unlink then
    // use. The folder is the target's own because rename cannot cross file systems.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isOpen()) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // Saved because closing may overwrite errno before the reason is reported.
    const int writeError = errno;
    // The order matters: the descriptor is closed even after a failed write, and rename is reached
    // only when both succeeded, so a failure leaves the target as it was.
    if (!fd.close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    const FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.isOpen()) ::fsync(folderFd.get());
    return true;
}

}  // namespace harlune::platform
