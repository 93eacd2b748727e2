/*
 * Builds mixer rows and applies changes to them. The factory gathers the parts that can fail or
 * need a lookup, then the constructor merely moves them into place. The user's setters go through
 * one helper that publishes the value and asks for a save on a real change; volume and mute are
 * written to the cells shared with the render first. The activity marks bypass that helper, so
 * they ask for no save.
 */
#include "pipeline/AppAudioState.h"

#include <chrono>

#include "pipeline/AppMetadataCache.h"
#include "pipeline/CanonicalBundleID.h"
#include "preferences/PersistedAppState.h"

namespace harlune {

std::shared_ptr<AppAudioState> AppAudioState::make(std::uint32_t id, std::int32_t pid, std::string bundleID,
                                                   std::optional<std::string> canonicalBundleID,
                                                   AppMetadataCache& metadata, platform::WallTime createdAt) {
    // Full volume and unmuted, matching the defaults of `sliderValue` and `isMuted`, so a row
    // without saved settings shows what it plays.
    auto realtimeParameters = RealtimeAudioParameters::make(1.0f, false);
    if (!realtimeParameters) return nullptr;
    // Must come before `bundleID` is moved into the row below, as the fallback still reads it.
    auto key = canonicalBundleID ? std::move(*canonicalBundleID) : harlune::canonicalBundleID(bundleID);
    auto entry = metadata.metadata(key, pid);
    return std::make_shared<AppAudioState>(Passkey{}, id, pid, std::move(bundleID), std::move(key), std::move(entry),
                                           std::move(realtimeParameters), createdAt);
}

AppAudioState::AppAudioState(Passkey, std::uint32_t id, std::int32_t pid, std::string bundleID,
                             std::string canonicalBundleID, AppMetadataEntry metadata,
                             std::shared_ptr<RealtimeAudioParameters> realtimeParameters, platform::WallTime createdAt)
    : id(id),
      pid(pid),
      bundleID(std::move(bundleID)),
      canonicalBundleID(std::move(canonicalBundleID)),
      baseName(std::move(metadata.baseName)),
      icon(std::move(metadata.icon)),
      realtimeParameters(std::move(realtimeParameters)),
      lastActiveAt(createdAt) {}

template <class T>
void AppAudioState::assign(Setting<T>& property, T value) {
    // Compared before the move, which may leave `value` empty.
    const bool changed = property.value() != value;
    property.set(std::move(value));
    if (changed && settingsDidChange) settingsDidChange();
}

void AppAudioState::setSelectedOutputDeviceIDs(std::vector<std::uint32_t> deviceIDs) {
    assign(selectedOutputDeviceIDs, std::move(deviceIDs));
}

void AppAudioState::setPinned(bool pinned) { assign(isPinned, pinned); }

void AppAudioState::setSliderValue(double value) {
    const double sanitized = savedUnitValue(value);
    // Squaring gives finer control at the quiet end: slider 0.5 stores a gain of 0.25, slider 0.1
    // a gain of 0.01.
    realtimeParameters->volume.setValue(float(sanitized * sanitized));
    assign(sliderValue, sanitized);
}

void AppAudioState::setMuted(bool muted) {
    realtimeParameters->muted.setValue(muted);
    assign(isMuted, muted);
}

void AppAudioState::markActive(platform::WallTime at) {
    isCurrentlyOutputting.set(true);
    lastActiveAt.set(at);
    retentionExpiry.set(std::nullopt);
}

void AppAudioState::markInactive(double graceSeconds) {
    isCurrentlyOutputting.set(false);
    const auto grace = std::chrono::duration_cast<platform::WallTime::duration>(std::chrono::duration<double>(graceSeconds));
    // Counted from the last activity and not from this call, so repeated calls don't push the
    // expiry back.
    retentionExpiry.set(lastActiveAt.value() + grace);
}

}  // namespace harlune
