#include "diagnostics/DiagnosticsEventFactory.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/Uuid.h"
#include "services/ApplicationEnvironment.h"

namespace harlune {

DiagnosticsAppInfo runningAppInfo() {
    return DiagnosticsAppInfo{
        .appVersion = appVersion(),
        .appBuild = appBuild(),
        .bundleIdentifier = platform::BundleInfo::main()->bundleIdentifier().value_or("org.fenwold.harlune"),
    };
}

DiagnosticsEventFactory::DiagnosticsEventFactory(DiagnosticsAppInfoProvider appInfo, const platform::WallClock& clock)
    : appInfo_(std::move(appInfo)), clock_(&clock) {}

DiagnosticsEvent DiagnosticsEventFactory::make(DiagnosticsEntry entry) const {
    auto app = appInfo_();
    return DiagnosticsEvent{
        .id = platform::Uuid::random().string(),
        .timestamp = clock_->now(),
        .severity = entry.severity,
        .subsystem = std::move(entry.subsystem),
        .event = std::move(entry.event),
        .message = std::move(entry.message),
        .metadata = std::move(entry.metadata),
        .appVersion = std::move(app.appVersion),
        .appBuild = std::move(app.appBuild),
        .bundleIdentifier = std::move(app.bundleIdentifier),
    };
}

}  // namespace harlune
