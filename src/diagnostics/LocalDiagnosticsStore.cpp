#include "diagnostics/LocalDiagnosticsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "services/ApplicationEnvironment.h"

namespace harlune {

namespace fs = std::filesystem;

LocalDiagnosticsStore::LocalDiagnosticsStore(std::optional<fs::path> logPath, std::size_t maxBytes,
                                             std::shared_ptr<LogFileCalls> calls)
    : logPath_(logPath ? std::move(*logPath) : defaultLogPath()),
      rotatedPath_(fs::path(logPath_) += ".1"),
      maxBytes_(std::max(maxBytes, minimumMaxBytes)),
      calls_(std::move(calls)) {}

fs::path LocalDiagnosticsStore::defaultLogPath() {
    return applicationFolderPath() / "Diagnostics" / "harlune.log";
}

std::optional<std::string> LocalDiagnosticsStore::encodeLine(const DiagnosticsEvent& event) {
    std::string compact;
    try {
        // nlohmann's objects keep their keys sorted, nested ones included.
        compact = event.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // A '/' byte can only stand inside a string here (never inside a multi-byte UTF-8 sequence).
    std::string line;
    line.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/') line.push_back('\\');
        line.push_back(c);
    }
    return line;
}

void LocalDiagnosticsStore::append(const DiagnosticsEvent& event) {
    auto encoded = encodeLine(event);
    if (!encoded) return;
    std::string line = std::move(*encoded);
    line.push_back('\n');
    loadSizeIfNeeded();
    // A line that ends exactly at the limit stays in this file.
    if (approximateSize_ + line.size() > maxBytes_) rotate();
    write(line);
}

void LocalDiagnosticsStore::loadSizeIfNeeded() {
    if (sizeLoaded_) return;
    sizeLoaded_ = true;
    approximateSize_ = sizeOnDisk();
}

std::size_t LocalDiagnosticsStore::sizeOnDisk() const {
    struct stat status {};
    if (::lstat(logPath_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return std::size_t(status.st_size);
}

void LocalDiagnosticsStore::rotate() {
    // rename replaces the old backup in one step, so the backup is never lost to a failed move.
    if (calls_->rename(logPath_.c_str(), rotatedPath_.c_str()) == 0) {
        approximateSize_ = 0;
        return;
    }
    // The log can't become the backup: drop it to keep the size bounded, and believe only the disk
    // about what is left, so a log that could not be removed is rotated again at the next line.
    calls_->unlink(logPath_.c_str());
    approximateSize_ = sizeOnDisk();
}

void LocalDiagnosticsStore::write(const std::string& line) {
    std::error_code ignored;
    fs::create_directories(logPath_.parent_path(), ignored);

    // A new file is made only when none exists; an existing one is only ever appended to.
    const int fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return;
    }
    const off_t sizeBefore = status.st_size;

    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = calls_->write(fd, line.data() + written, line.size() - written);
        if (n > 0) {
            written += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (written == line.size()) {
        approximateSize_ = std::size_t(sizeBefore) + line.size();
    } else {
        // Cut off the part of the line that made it, keeping every earlier line; the line is lost.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, sizeBefore);
    }
    ::close(fd);
}

}  // namespace harlune
