#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/RemoteDiagnostics.h"
#include "platform/foundation/FileContents.h"

namespace harlune::testsupport {

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The event code of every line of a log, in file order.
inline std::vector<std::string> loggedEvents(const std::filesystem::path& path) {
    std::vector<std::string> codes;
    for (const auto& line : readLines(path)) codes.push_back(nlohmann::json::parse(line).at("event"));
    return codes;
}

// Remembers what the logger hands to the upload side; `onEnqueue` says whether an upload is due.
class RecordingRemote final : public RemoteDiagnostics {
public:
    bool enqueue(const DiagnosticsEvent& event) override {
        enqueued.push_back(event.event);
        return onEnqueue && onEnqueue(event);
    }
    void setEnabled(bool enabled) override { consent.push_back(enabled); }

    std::vector<std::string> enqueued;
    std::vector<bool> consent;
    std::function<bool(const DiagnosticsEvent&)> onEnqueue;
};

}  // namespace harlune::testsupport
