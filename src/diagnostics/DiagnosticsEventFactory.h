#pragma once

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

// The running application's version, build and bundle identifier.
DiagnosticsAppInfo runningAppInfo();

// Stamps a log site's entry into an event: a new id, the wall-clock time and the app's identity,
// which does not change while the application runs and is therefore read once, when the factory
// is made.
class DiagnosticsEventFactory {
public:
    explicit DiagnosticsEventFactory(DiagnosticsAppInfo appInfo = runningAppInfo(),
                                     const platform::WallClock& clock = platform::WallClock::system());

    DiagnosticsEvent make(DiagnosticsEntry entry) const;

private:
    DiagnosticsAppInfo appInfo_;
    const platform::WallClock* clock_;
};

}  // namespace harlune
