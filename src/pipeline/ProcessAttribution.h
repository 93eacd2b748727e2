#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/workspace/Workspace.h"

namespace harlune {

// Which application a helper process works for, so its audio joins that application's row. The
// system answers through a responsible-process query (on the simulated audio system: the process's
// responsible pid); the running applications are the workspace's, asked once for all the processes
// of one discovery and looked up by identifier and pid, so that a discovery costs the same for
// each of its processes however many applications run. Main thread.
class ProcessAttribution {
public:
    struct ResponsibleApp {
        std::int32_t pid = 0;
        std::string bundleID{};  // never empty
        bool operator==(const ResponsibleApp&) const = default;
    };

    // The pid of the process responsible for `pid`; empty where the platform has no such query.
    using ResponsiblePIDQuery = std::function<std::int32_t(std::int32_t pid)>;

    // Null running applications count as none.
    ProcessAttribution(std::shared_ptr<const std::vector<platform::RunningApplication>> runningApplications,
                       ResponsiblePIDQuery responsiblePID);
    // A copy's tables would view the original's identifiers; a move keeps them where they are.
    ProcessAttribution(const ProcessAttribution&) = delete;
    ProcessAttribution& operator=(const ProcessAttribution&) = delete;
    ProcessAttribution(ProcessAttribution&&) = default;
    ProcessAttribution& operator=(ProcessAttribution&&) = default;

    // The running application the system names responsible for `pid`, when that is a different,
    // positive pid of a running application with a non-empty bundle identifier.
    std::optional<ResponsibleApp> responsibleApp(std::int32_t pid) const;

    // None when the canonical form of `bundleID` is the identifier of a running application: that
    // application runs under its own identity, whatever the system answers. Otherwise the
    // responsible application of `pid` (always so for a process without a bundle identifier).
    std::optional<ResponsibleApp> responsibleApp(const std::string& bundleID, std::int32_t pid) const;

    // Whether these tables were built from `runningApplications`, the very same snapshot.
    bool isOf(const std::shared_ptr<const std::vector<platform::RunningApplication>>& runningApplications) const {
        return runningApplications == runningApplications_;
    }

private:
    // The tables view the identifiers held here rather than copy them: a discovery builds them anew.
    std::shared_ptr<const std::vector<platform::RunningApplication>> runningApplications_;
    std::unordered_set<std::string_view> runningIdentifiers_;
    // The first running application of each pid, by identifier (maybe empty).
    std::unordered_map<std::int32_t, std::string_view> identifierByPID_;
    ResponsiblePIDQuery responsiblePID_;
};

}  // namespace harlune
