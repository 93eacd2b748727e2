#include "pipeline/ProcessAttribution.h"

#include "pipeline/CanonicalBundleID.h"
#include "platform/workspace/Workspace.h"

namespace harlune {

ProcessAttribution::ProcessAttribution(const platform::Workspace& workspace, ResponsiblePIDQuery responsiblePID)
    : workspace_(workspace), responsiblePID_(std::move(responsiblePID)) {}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(std::int32_t pid) const {
    if (!responsiblePID_ || pid <= 0) return std::nullopt;
    const std::int32_t responsible = responsiblePID_(pid);
    if (responsible <= 0 || responsible == pid) return std::nullopt;
    const auto application = workspace_.runningApplication(responsible);
    if (!application || application->bundleID.empty()) return std::nullopt;
    return ResponsibleApp{.pid = responsible, .bundleID = application->bundleID};
}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(const std::string& bundleID,
                                                                                    std::int32_t pid) const {
    const auto canonical = canonicalBundleID(bundleID);
    if (!canonical.empty() && !workspace_.runningApplications(canonical).empty()) return std::nullopt;
    return responsibleApp(pid);
}

}  // namespace harlune
