#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/RealtimeAudioParameters.h"
#include "pipeline/AppMetadataEntry.h"
#include "platform/dispatch/Published.h"
#include "platform/dispatch/ReadOnlyPublished.h"
#include "platform/dispatch/WallClock.h"

namespace harlune {

class AppMetadataCache;

// One row of the mixer: an application (every process grouped under one key) as the panel, the
// coordinator, the pipeline and the preferences see it. Its volume and mute reach the render
// without a lock through `realtimeParameters`, shared with the row's session. The user's changes
// (volume, mute, pin, chosen outputs) call `settingsDidChange` so they get saved. Main thread only.
class AppAudioState {
    struct Passkey {};
    // A value only the row assigns, through its setters.
    template <class T>
    using Setting = platform::ReadOnlyPublished<T, AppAudioState>;

public:
    // None when the row's real-time cells cannot be allocated. `canonicalBundleID` is the group key;
    // without one the key is the canonical form of `bundleID`. The name and icon are looked up under
    // the key; `createdAt` is the first `lastActiveAt`.
    static std::shared_ptr<AppAudioState> make(std::uint32_t id, std::int32_t pid, std::string bundleID,
                                               std::optional<std::string> canonicalBundleID,
                                               AppMetadataCache& metadata, platform::WallTime createdAt);

    AppAudioState(Passkey, std::uint32_t id, std::int32_t pid, std::string bundleID, std::string canonicalBundleID,
                  AppMetadataEntry metadata, std::shared_ptr<RealtimeAudioParameters> realtimeParameters,
                  platform::WallTime createdAt);
    AppAudioState(const AppAudioState&) = delete;
    AppAudioState& operator=(const AppAudioState&) = delete;

    // The group's primary Core Audio process object: the row's identity in lists.
    const std::uint32_t id;
    // A process ID of the group: tie-break of the row order and help for the name lookup.
    const std::int32_t pid;
    // The primary process's OWN bundle identifier (a helper's, when only helpers play). It names
    // the row's aggregate device and its events' "bundle_id".
    const std::string bundleID;
    // The group key (MixerSessionGroup::bundleID): the key of the row's binding, failures and saved
    // preferences. Use this, not `bundleID`, wherever the row is looked up.
    const std::string canonicalBundleID;
    const std::string baseName;
    const std::optional<AppIcon> icon;
    // Volume (the slider value squared), mute and peak, shared with the render.
    const std::shared_ptr<RealtimeAudioParameters> realtimeParameters;

    // Assigned through the setters below; each asks for a save when the value really changes.
    Setting<std::vector<std::uint32_t>> selectedOutputDeviceIDs;
    Setting<bool> isPinned{false};
    Setting<double> sliderValue{1.0};
    Setting<bool> isMuted{false};

    // Plain: assigning them calls nothing. Whoever changes the preferred outputs saves the row.
    platform::Published<std::vector<std::uint32_t>> activeOutputDeviceIDs;  // empty: no live session
    platform::Published<std::vector<std::string>> preferredOutputDeviceUIDs;  // empty: the shared outputs
    platform::Published<std::string> displaySuffix;  // "" or " (n)"
    platform::Published<bool> isCurrentlyOutputting{true};
    platform::Published<platform::WallTime> lastActiveAt;
    platform::Published<std::optional<platform::WallTime>> retentionExpiry;

    // Asks for a save; installed by the pipeline once the row's saved settings are restored.
    std::function<void()> settingsDidChange;

    void setSelectedOutputDeviceIDs(std::vector<std::uint32_t> deviceIDs);
    void setPinned(bool pinned);
    // Clamped to 0...1; a value that is not finite is taken as 0, so it never reaches the gain.
    void setSliderValue(double value);
    void setMuted(bool muted);

    void markActive(platform::WallTime at);
    // Silent: kept until `lastActiveAt` + `graceSeconds`.
    void markInactive(double graceSeconds);

private:
    // Stores the value (observers are notified) and asks for a save when it differs from the old one.
    template <class T>
    void assign(Setting<T>& property, T value);
};

}  // namespace harlune
