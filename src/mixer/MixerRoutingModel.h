#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/AppAudioState.h"
#include "devices/AppOutputOverride.h"
#include "devices/AudioDeviceInfo.h"
#include "platform/dispatch/Published.h"

namespace harlune {

// What the output-device and routing views read and change: the mixer's routing as published
// values, and the operations that change it. The coordinator is its one implementation; the views
// take a MixerRoutingModel& so that their tests and the gallery can use a small fake instead.
//
// Main thread only. The implementation alone assigns the published values; views subscribe and
// never set them. An operation may publish before it returns, so a view can be told of the result
// inside its own click handler. Operations report failures through the model's own messages (the
// routing message below, the panel's transient message), never to the caller.
class MixerRoutingModel {
public:
    MixerRoutingModel(const MixerRoutingModel&) = delete;
    MixerRoutingModel& operator=(const MixerRoutingModel&) = delete;
    virtual ~MixerRoutingModel() = default;

    // The devices the panel lists.
    platform::Published<std::vector<AudioDeviceInfo>> outputDeviceList;
    // Every usable output device, also the virtual ones the list hides.
    platform::Published<std::vector<AudioDeviceInfo>> allOutputDevices;
    // Where applications without outputs of their own play: the system's default output, or the
    // master outputs while the system output is taken over.
    platform::Published<std::vector<AudioDeviceInfo>> sharedOutputDevices;
    // As the user disabled them; compare after normalising (isOutputEnabled does).
    platform::Published<std::vector<std::string>> disabledOutputDeviceUIDs;
    // The applications with a saved custom route, running or not, sorted by name.
    platform::Published<std::vector<AppOutputOverride>> customOutputOverrides;
    // True from a reset of every custom route to the shared outputs until a route changes again.
    platform::Published<bool> canUndoOutputRouting{false};
    // What that reset did; none when there is nothing to say.
    platform::Published<std::optional<std::string>> routingActionMessage;
    // The system output is taken over (the takeover state is active).
    platform::Published<bool> isSystemTakeoverActive{false};
    // Volume 0...1 by device ID: the hardware volume, else the stored software volume.
    platform::Published<std::map<std::uint32_t, double>> deviceVolumes;
    // Sync delay in whole milliseconds by device ID; a device without a delay has no entry.
    platform::Published<std::map<std::uint32_t, double>> syncDelays;

    // The device's UID is in none of the disabled UIDs (normalised comparison).
    virtual bool isOutputEnabled(const AudioDeviceInfo& device) const = 0;
    // While the system output is taken over: adds the device to the master outputs, or removes it
    // unless it is the last one.
    virtual void toggleMasterOutput(std::uint32_t deviceID) = 0;
    // Makes the device the only shared output: the system's default output, or the only master
    // output while the system output is taken over.
    virtual void selectSystemOutput(std::uint32_t deviceID) = 0;
    virtual void setOutputEnabled(bool enabled, const AudioDeviceInfo& device) = 0;
    // 0...1: the hardware volume when the device has one, else a stored software volume.
    virtual void setDeviceVolume(std::uint32_t deviceID, double volume) = 0;
    // Rounded to whole milliseconds within 0...500; reaches the sessions once editing pauses.
    virtual void setSyncDelay(std::uint32_t deviceID, double milliseconds) = 0;

    // The row's own outputs by UID; an empty list sends it back to the shared outputs.
    virtual void setOutputs(const std::vector<std::string>& uids, const std::shared_ptr<AppAudioState>& row) = 0;
    // A row on the shared outputs gets a custom route that starts as a copy of them.
    virtual void customiseOutputs(const std::shared_ptr<AppAudioState>& row) = 0;
    // Adds the UID to the row's custom route, or removes it (normalised match) unless it is the
    // only one.
    virtual void toggleOutput(const std::string& uid, const std::shared_ptr<AppAudioState>& row) = 0;
    // Sends one application with a saved route (`AppOutputOverride::id`) back to the shared
    // outputs, also when it is not running.
    virtual void useSharedOutputs(const std::string& overrideID) = 0;
    // Every custom route back to the shared outputs, keeping what it replaced for an undo.
    virtual void resetAllToSharedOutputs() = 0;
    virtual void undoOutputRouting() = 0;

protected:
    MixerRoutingModel() = default;
};

}  // namespace harlune
