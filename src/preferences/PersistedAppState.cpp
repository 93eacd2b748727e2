/*
 * Builds the saved form of an application's settings, bringing the slider into range on the way.
 */
#include "preferences/PersistedAppState.h"

#include <cmath>

#include "audio/VolumeClamp.h"

namespace harlune {

// Finiteness is tested before clamping, so infinity becomes 0 and not 1.
double savedUnitValue(double value) { return std::isfinite(value) ? clampedVolume(value) : 0.0; }

PersistedAppState PersistedAppState::of(double sliderValue, bool isMuted,
                                        std::vector<std::string> preferredOutputDeviceUIDs, bool isPinned) {
    return {savedUnitValue(sliderValue), isMuted, std::move(preferredOutputDeviceUIDs), isPinned};
}

}  // namespace harlune
