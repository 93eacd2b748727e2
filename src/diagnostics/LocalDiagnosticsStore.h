#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/DiagnosticsEvent.h"
#include "diagnostics/LogFileCalls.h"

namespace harlune {

// Appends events to a JSON Lines file, one compact object per line, and keeps the file below a size
// limit by rotating it into a single backup (the log's name with ".1" added). The file stays open
// for appending from one line to the next; a log deleted meanwhile is made again at the next line.
// A path that cannot be opened for appending (a symbolic link planted there, a file we may not
// write, a named pipe or a device) is replaced by a new file written beside it and renamed over
// it. Every other file-system failure is swallowed, the only trace being a gap in the log, except
// a folder in which no file can be made, which is reported once on the console.
//
// Not thread-safe: the diagnostics executor is its only caller, so lines never interleave.
class LocalDiagnosticsStore {
public:
    static constexpr std::size_t minimumMaxBytes = 1024;

    // No `logPath` means defaultLogPath(); a limit below 1024 bytes is raised to 1024.
    LocalDiagnosticsStore(std::optional<std::filesystem::path> logPath, std::size_t maxBytes,
                          std::shared_ptr<LogFileCalls> calls = std::make_shared<LogFileCalls>());
    ~LocalDiagnosticsStore();
    LocalDiagnosticsStore(const LocalDiagnosticsStore&) = delete;
    LocalDiagnosticsStore& operator=(const LocalDiagnosticsStore&) = delete;

    // Application Support/Harlune/Diagnostics/harlune.log; computing it creates no folder.
    static std::filesystem::path defaultLogPath();

    // The line of an event without its line feed: keys sorted (the metadata's too), "/" written as
    // "\/", invalid UTF-8 replaced by U+FFFD. None when the event still cannot be encoded.
    static std::optional<std::string> encodeLine(const DiagnosticsEvent& event);

    // Writes the event as one line, rotating first when the line would take the file past the limit.
    // Within a batch the line is written when the batch ends (or before a rotation).
    void append(const DiagnosticsEvent& event);

    // Lines appended between the two calls are written together: one look at the file and one write
    // for the lot, instead of one of each per line.
    void beginBatch();
    void endBatch();

    const std::filesystem::path& logPath() const { return logPath_; }
    const std::filesystem::path& rotatedPath() const { return rotatedPath_; }
    std::size_t maxBytes() const { return maxBytes_; }

private:
    void loadSizeIfNeeded();
    void rotate();
    // Writes the lines waiting in `pending_`.
    void flush();
    void write(const std::string& lines);
    std::size_t sizeOnDisk() const;
    // Opens the log for appending, `status` the file's; false when it cannot be, or is no regular file.
    bool openLog(struct stat& status);
    void closeLog();
    // Writes the lines to a new file beside the log and renames it over the log's path.
    void replaceLog(const std::string& lines);

    std::filesystem::path logPath_;
    std::filesystem::path rotatedPath_;
    std::size_t maxBytes_;
    std::shared_ptr<LogFileCalls> calls_;
    std::size_t approximateSize_ = 0;
    bool sizeLoaded_ = false;
    int fd_ = -1;  // the log, open for appending; -1 when not open
    bool batchOpen_ = false;
    std::string pending_;  // lines of the open batch, not yet written
    bool reportedUnwritableFolder_ = false;
};

}  // namespace harlune
