#pragma once

#include <string>
#include <vector>

namespace harlune {

// A slider position or software volume as it is saved: held to 0...1, and a value that is not a
// finite number becomes 0 (JSON cannot hold it, and it must never reach a gain).
double savedUnitValue(double value);

// One application's saved settings, stored under JSON keys equal to the field names.
struct PersistedAppState {
    double sliderValue = 1.0;  // the slider position; the gain applied is its square
    bool isMuted = false;
    // The application's own outputs by UID, in the user's order; empty: it follows the shared outputs.
    std::vector<std::string> outputDeviceUIDs;
    bool isPinned = false;  // stays listed while silent

    // The saved form of an application's settings; the slider is held as savedUnitValue holds it.
    static PersistedAppState of(double sliderValue, bool isMuted, std::vector<std::string> preferredOutputDeviceUIDs,
                                bool isPinned);

    bool operator==(const PersistedAppState&) const = default;
};

}  // namespace harlune
