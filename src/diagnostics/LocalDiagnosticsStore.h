#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/DiagnosticsEvent.h"
#include "diagnostics/LogFileCalls.h"

namespace harlune {

// Appends events to a JSON Lines file, one compact object per line, and keeps the file below a size
// limit by rotating it into a single backup (the log's name with ".1" added). Every file-system
// failure is swallowed: the only trace is a gap in the log.
//
// Not thread-safe: the diagnostics executor is its only caller, so lines never interleave.
class LocalDiagnosticsStore {
public:
    static constexpr std::size_t minimumMaxBytes = 1024;

    // No `logPath` means defaultLogPath(); a limit below 1024 bytes is raised to 1024.
    LocalDiagnosticsStore(std::optional<std::filesystem::path> logPath, std::size_t maxBytes,
                          std::shared_ptr<LogFileCalls> calls = std::make_shared<LogFileCalls>());

    // Application Support/Harlune/Diagnostics/harlune.log; computing it creates no folder.
    static std::filesystem::path defaultLogPath();

    // The line of an event without its line feed: keys sorted (the metadata's too), "/" written as
    // "\/", invalid UTF-8 replaced by U+FFFD. None when the event still cannot be encoded.
    static std::optional<std::string> encodeLine(const DiagnosticsEvent& event);

    // Writes the event as one line, rotating first when the line would take the file past the limit.
    void append(const DiagnosticsEvent& event);

    const std::filesystem::path& logPath() const { return logPath_; }
    const std::filesystem::path& rotatedPath() const { return rotatedPath_; }
    std::size_t maxBytes() const { return maxBytes_; }

private:
    void loadSizeIfNeeded();
    void rotate();
    void write(const std::string& line);
    std::size_t sizeOnDisk() const;

    std::filesystem::path logPath_;
    std::filesystem::path rotatedPath_;
    std::size_t maxBytes_;
    std::shared_ptr<LogFileCalls> calls_;
    std::size_t approximateSize_ = 0;
    bool sizeLoaded_ = false;
};

}  // namespace harlune
