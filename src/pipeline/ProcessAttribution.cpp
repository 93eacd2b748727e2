#include "pipeline/ProcessAttribution.h"

#include <algorithm>

#include "pipeline/CanonicalBundleID.h"

namespace harlune {

ProcessAttribution::ProcessAttribution(std::vector<platform::RunningApplication> runningApplications,
                                       ResponsiblePIDQuery responsiblePID)
    : runningApplications_(std::move(runningApplications)), responsiblePID_(std::move(responsiblePID)) {}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(std::int32_t pid) const {
    if (!responsiblePID_ || pid <= 0) return std::nullopt;
    const std::int32_t responsible = responsiblePID_(pid);
    if (responsible <= 0 || responsible == pid) return std::nullopt;
    const auto application = std::find_if(runningApplications_.begin(), runningApplications_.end(),
                                          [responsible](const auto& app) { return app.pid == responsible; });
    if (application == runningApplications_.end() || application->bundleID.empty()) return std::nullopt;
    return ResponsibleApp{.pid = responsible, .bundleID = application->bundleID};
}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(const std::string& bundleID,
                                                                                    std::int32_t pid) const {
    const auto canonical = canonicalBundleID(bundleID);
    const bool runsUnderItsOwnIdentity =
        !canonical.empty() && std::any_of(runningApplications_.begin(), runningApplications_.end(),
                                          [&canonical](const auto& app) { return app.bundleID == canonical; });
    if (runsUnderItsOwnIdentity) return std::nullopt;
    return responsibleApp(pid);
}

}  // namespace harlune
