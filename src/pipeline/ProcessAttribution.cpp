/*
 * Finds the running application that a helper process works for. The constructor builds lookup
 * tables over one snapshot of running applications, and both lookups only read them. The one given
 * a bundle identifier first rules out processes whose own application is running, then leaves the
 * rest to the pid lookup.
 */
#include "pipeline/ProcessAttribution.h"

#include "pipeline/CanonicalBundleID.h"

namespace harlune {

ProcessAttribution::ProcessAttribution(
    std::shared_ptr<const std::vector<platform::RunningApplication>> runningApplications,
    ResponsiblePIDQuery responsiblePID)
    : runningApplications_(std::move(runningApplications)), responsiblePID_(std::move(responsiblePID)) {
    if (!runningApplications_) runningApplications_ = std::make_shared<const std::vector<platform::RunningApplication>>();
    runningIdentifiers_.reserve(runningApplications_->size());
    identifierByPID_.reserve(runningApplications_->size());
    for (const auto& application : *runningApplications_) {
        runningIdentifiers_.insert(application.bundleID);
        identifierByPID_.try_emplace(application.pid, application.bundleID);
    }
}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(std::int32_t pid) const {
    // Calling an empty std::function would throw, so a missing query is tested first.
    if (!responsiblePID_ || pid <= 0) return std::nullopt;
    const std::int32_t responsible = responsiblePID_(pid);
    if (responsible <= 0 || responsible == pid) return std::nullopt;
    const auto application = identifierByPID_.find(responsible);
    if (application == identifierByPID_.end() || application->second.empty()) return std::nullopt;
    // Copied into a string of its own, so the result can outlive the snapshot.
    return ResponsibleApp{.pid = responsible, .bundleID = std::string(application->second)};
}

std::optional<ProcessAttribution::ResponsibleApp> ProcessAttribution::responsibleApp(const std::string& bundleID,
                                                                                    std::int32_t pid) const {
    const auto canonical = canonicalBundleID(bundleID);
    // An empty identifier is excluded because a running application may have an empty one too, and
    // would match it.
    if (!canonical.empty() && runningIdentifiers_.contains(canonical)) return std::nullopt;
    return responsibleApp(pid);
}

}  // namespace harlune
