/*
 * Reads the application's identity once and combines it with each entry, a random id and the
 * clock's time to form an event.
 */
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

// Only the clock's address is kept, so the clock must outlive this factory and every copy of it.
DiagnosticsEventFactory::DiagnosticsEventFactory(DiagnosticsAppInfo appInfo, const platform::WallClock& clock)
    : appInfo_(std::move(appInfo)), clock_(&clock) {}

// The entry's texts are moved out, but the identity is copied because later calls need it again.
DiagnosticsEvent DiagnosticsEventFactory::make(DiagnosticsEntry entry) const {
    return DiagnosticsEvent{
        .id = platform::Uuid::random().string(),
        .timestamp = clock_->now(),
        .severity = entry.severity,
        .subsystem = std::move(entry.subsystem),
        .event = std::move(entry.event),
        .message = std::move(entry.message),
        .metadata = std::move(entry.metadata),
        .appVersion = appInfo_.appVersion,
        .appBuild = appInfo_.appBuild,
        .bundleIdentifier = appInfo_.bundleIdentifier,
    };
}

}  // namespace harlune
