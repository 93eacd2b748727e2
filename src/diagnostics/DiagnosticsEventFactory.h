#pragma once

#include <functional>
#include <string>

#include "diagnostics/DiagnosticsEvent.h"
#include "platform/dispatch/WallClock.h"

namespace harlune {

// The identity of the running application that every event carries.
struct DiagnosticsAppInfo {
    std::string appVersion = "0.0.0";
    std::string appBuild = "0";
    std::string bundleIdentifier = "org.fenwold.harlune";

    bool operator==(const DiagnosticsAppInfo&) const = default;
};

// Read afresh for every event.
using DiagnosticsAppInfoProvider = std::function<DiagnosticsAppInfo()>;

// The running application's version, build and bundle identifier.
DiagnosticsAppInfo runningAppInfo();

// Stamps a log site's entry into an event: a new id, the wall-clock time and the app's identity.
class DiagnosticsEventFactory {
public:
    explicit DiagnosticsEventFactory(DiagnosticsAppInfoProvider appInfo = runningAppInfo,
                                     const platform::WallClock& clock = platform::WallClock::system());

    DiagnosticsEvent make(DiagnosticsEntry entry) const;

private:
    DiagnosticsAppInfoProvider appInfo_;
    const platform::WallClock* clock_;
};

}  // namespace harlune
