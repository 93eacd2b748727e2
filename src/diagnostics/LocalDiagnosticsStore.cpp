#include "diagnostics/LocalDiagnosticsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/Iso8601.h"
#include "services/ApplicationEnvironment.h"

namespace harlune {

namespace fs = std::filesystem;

namespace {

// Writes all of `bytes` unless the file refuses; the count written.
std::size_t writeAll(LogFileCalls& calls, int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = calls.write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += std::size_t(n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return written;
}

// Printable ASCII: bytes that the JSON text carries as they are, but for '"', '\\' and '/'.
bool isPlainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void appendQuoted(std::string& line, std::string_view text) {
    line.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '/') line.push_back('\\');
        line.push_back(c);
    }
    line.push_back('"');
}

void appendField(std::string& line, std::string_view key, std::string_view value) {
    appendQuoted(line, key);
    line.push_back(':');
    appendQuoted(line, value);
}

// The line of an event whose texts are all printable ASCII, written directly: the same bytes as
// the JSON library's compact text with its keys sorted, without building a JSON value per line,
// which costs a drain more than writing the line. None for any other event.
std::optional<std::string> encodePlainLine(const DiagnosticsEvent& event) {
    const std::string timestamp = platform::formatIso8601(event.timestamp);
    const std::string_view severity = toString(event.severity);
    const std::string_view texts[] = {event.appBuild, event.appVersion, event.bundleIdentifier, event.event,
                                      event.id,       event.message,    severity,               event.subsystem,
                                      timestamp};
    if (!std::all_of(std::begin(texts), std::end(texts), isPlainText)) return std::nullopt;
    for (const auto& [key, value] : event.metadata) {
        if (!isPlainText(key) || !isPlainText(value)) return std::nullopt;
    }
    std::string line;
    line.reserve(256);
    line.push_back('{');
    appendField(line, "appBuild", event.appBuild);
    line.push_back(',');
    appendField(line, "appVersion", event.appVersion);
    line.push_back(',');
    appendField(line, "bundleIdentifier", event.bundleIdentifier);
    line.push_back(',');
    appendField(line, "event", event.event);
    line.push_back(',');
    appendField(line, "id", event.id);
    line.push_back(',');
    appendField(line, "message", event.message);
    line += ",\"metadata\":{";
    bool first = true;
    for (const auto& [key, value] : event.metadata) {  // a std::map: in the keys' byte order
        if (!std::exchange(first, false)) line.push_back(',');
        appendField(line, key, value);
    }
    line += "},";
    appendField(line, "severity", severity);
    line.push_back(',');
    appendField(line, "subsystem", event.subsystem);
    line.push_back(',');
    appendField(line, "timestamp", timestamp);
    line.push_back('}');
    return line;
}

}  // namespace

LocalDiagnosticsStore::LocalDiagnosticsStore(std::optional<fs::path> logPath, std::size_t maxBytes,
                                             std::shared_ptr<LogFileCalls> calls)
    : logPath_(logPath ? std::move(*logPath) : defaultLogPath()),
      rotatedPath_(fs::path(logPath_) += ".1"),
      maxBytes_(std::max(maxBytes, minimumMaxBytes)),
      calls_(std::move(calls)) {}

LocalDiagnosticsStore::~LocalDiagnosticsStore() {
    closeLog();
}

fs::path LocalDiagnosticsStore::defaultLogPath() {
    return applicationFolderPath() / "Diagnostics" / "harlune.log";
}

std::optional<std::string> LocalDiagnosticsStore::encodeLine(const DiagnosticsEvent& event) {
    if (auto line = encodePlainLine(event)) return line;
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
    std::string& line = *encoded;
    line.push_back('\n');
    loadSizeIfNeeded();
    // A line that ends exactly at the limit stays in this file.
    if (approximateSize_ + pending_.size() + line.size() > maxBytes_) {
        flush();
        rotate();
    }
    pending_ += line;
    if (!batchOpen_) flush();
}

void LocalDiagnosticsStore::beginBatch() {
    batchOpen_ = true;
}

void LocalDiagnosticsStore::endBatch() {
    batchOpen_ = false;
    flush();
}

void LocalDiagnosticsStore::flush() {
    if (pending_.empty()) return;
    write(pending_);
    pending_.clear();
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
    // The open file is about to become the backup, or to be dropped: the next line opens a new one.
    closeLog();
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

bool LocalDiagnosticsStore::openLog(struct stat& status) {
    std::error_code ignored;
    fs::create_directories(logPath_.parent_path(), ignored);
    // A new file is made only when none exists; an existing one is only ever appended to, never
    // through a symbolic link, and only when it is a regular file: the open waits on nothing (a
    // named pipe nobody reads would hold the log's thread for good), and a pipe or a device that
    // opened is not written into.
    fd_ = calls_->open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       0644);
    if (fd_ < 0) return false;
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) return true;
    closeLog();
    return false;
}

void LocalDiagnosticsStore::closeLog() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

void LocalDiagnosticsStore::write(const std::string& lines) {
    struct stat status {};
    // A log deleted while open gets a new file at its path.
    if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || status.st_nlink == 0)) closeLog();
    if (fd_ < 0 && !openLog(status)) return replaceLog(lines);
    const std::size_t sizeBefore = std::size_t(status.st_size);
    const std::size_t written = writeAll(*calls_, fd_, lines);
    if (written == lines.size()) {
        approximateSize_ = sizeBefore + lines.size();
        return;
    }
    // Cut off the part of a line that made it, keeping every whole line before it.
    const std::size_t lastLineEnd = written == 0 ? std::string::npos : lines.rfind('\n', written - 1);
    const std::size_t kept = lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1;
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, off_t(sizeBefore + kept));
    approximateSize_ = sizeBefore + kept;
}

void LocalDiagnosticsStore::replaceLog(const std::string& lines) {
    std::string temporary = logPath_.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (!std::exchange(reportedUnwritableFolder_, true)) {
            platform::ConsoleLog::write("Harlune: cannot write the diagnostics log in " +
                                        logPath_.parent_path().string() + ": " +
                                        std::generic_category().message(error));
        }
        return;
    }
    const bool written = writeAll(*calls_, fd, lines) == lines.size();
    ::close(fd);
    // The rename replaces whatever stands at the path, a symbolic link included, without following it.
    if (written && calls_->rename(temporary.c_str(), logPath_.c_str()) == 0) {
        approximateSize_ = lines.size();
        return;
    }
    ::unlink(temporary.c_str());
}

}  // namespace harlune
