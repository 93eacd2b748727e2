#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/AudioDeviceInfo.h"
#include "devices/MixerHardware.h"
#include "mixer/TakeoverState.h"
#include "platform/dispatch/Published.h"

namespace harlune {

class AppSettingsStore;
class MasterAudioParameters;
class MixerPreferencesStore;
class OutputDeviceManager;

// Takes the system output over through the driver's virtual device and gives it back. It makes the
// virtual device the default output and the default alert output, remembers (in the app-wide
// settings) the real devices it replaced, gives the defaults back to them, works out the takeover
// state from what the audio system reports, mirrors the virtual device's volume and mute into the
// shared master cells, and chooses the master outputs: the real devices the mixed system output
// plays to while it is taken over.
//
// Main thread only. The device manager's topology callback and onStateChanged are called
// synchronously from evaluate() and may call evaluate() again: such a nested evaluation returns at
// once. On the way to `active` the master outputs reach the device manager (and its topology
// callback runs) before the new state is published; on the way out the state is published first
// and the master outputs are cleared afterwards. Listener handlers hold the controller weakly.
class SystemTakeoverController : public std::enable_shared_from_this<SystemTakeoverController> {
public:
    static constexpr const char* activationFailureMessage = "System sounds could not be routed.";

    static std::shared_ptr<SystemTakeoverController> create(std::shared_ptr<OutputDeviceManager> deviceManager,
                                                            std::shared_ptr<AppSettingsStore> settingsStore,
                                                            std::shared_ptr<MixerPreferencesStore> preferencesStore,
                                                            std::shared_ptr<MasterAudioParameters> master,
                                                            MixerHardware hardware);

    SystemTakeoverController(const SystemTakeoverController&) = delete;
    SystemTakeoverController& operator=(const SystemTakeoverController&) = delete;

    // Published at every evaluation; onStateChanged hears only real changes.
    platform::Published<TakeoverState> state;
    // The virtual device's volume (0...1) and mute while it is bound; 1.0 and unmuted otherwise.
    platform::Published<double> masterVolume{1.0};
    platform::Published<bool> masterMuted{false};
    platform::Published<std::vector<std::uint32_t>> masterOutputDeviceIDs;
    // activationFailureMessage while the alert output could not be taken over.
    platform::Published<std::optional<std::string>> activationError;
    // Called with the old and the new state whenever the state changes.
    std::function<void(const TakeoverState& from, const TakeoverState& to)> onStateChanged;

    // Listens to the default alert output, evaluates, and logs when there is no virtual device.
    void start();
    // Stops listening and unbinds the virtual device (the master returns to 1.0, unmuted). Does not
    // give the defaults back.
    void stop();
    // Makes the virtual device the default output and alert output, remembering the real ones.
    // True only when both were taken; a refused default output changes nothing, a refused alert
    // output leaves the default output taken and sets activationError.
    bool activate();
    // Gives every default the virtual device holds back to a real device: the remembered one, else
    // a master output, else the first real device.
    void restoreSystemDefaults();
    // Brings state, binding and master outputs in step with what the audio system reports now.
    void evaluate();
    // The user's master outputs, by device ID: saved by UID, then chosen again.
    void setMasterOutputs(const std::vector<std::uint32_t>& deviceIDs);
    // Writes the master cells (the gain is the volume squared) and publishes what changed.
    void applyMaster(bool muted, double volume);

    // The virtual device among the raw outputs the device manager last read.
    std::optional<AudioDeviceInfo> driverDevice() const;
    // The virtual device whose volume and mute are mirrored, if any; the master controls write to
    // it through hardware().
    std::optional<std::uint32_t> boundDeviceID() const { return boundDeviceID_; }
    const MixerHardware& hardware() const { return hardware_; }

    // `unavailable` when no device has the driver's UID, `active` when the default is it, else
    // `bypassed` with the name of the default (exact UID), or "another output".
    static TakeoverState takeoverState(const std::vector<AudioDeviceInfo>& devices,
                                       const std::optional<std::string>& defaultUID, std::string_view driverUID);
    // The master outputs by UID: the saved ones that are candidates, in saved order, each once;
    // else the previous default when it is a candidate; else the first candidate. The driver's UID
    // is never one; UIDs compare exactly.
    static std::vector<std::string> chooseMasterOutputUIDs(const std::vector<std::string>& saved,
                                                           const std::optional<std::string>& previousDefault,
                                                           const std::vector<std::string>& candidates,
                                                           std::string_view driverUID);

private:
    SystemTakeoverController(std::shared_ptr<OutputDeviceManager> deviceManager,
                             std::shared_ptr<AppSettingsStore> settingsStore,
                             std::shared_ptr<MixerPreferencesStore> preferencesStore,
                             std::shared_ptr<MasterAudioParameters> master, MixerHardware hardware);

    TakeoverState resolveState();
    void publishState(const TakeoverState& newState);
    void bindDriverDevice(const std::optional<AudioDeviceInfo>& device);
    void unbindDriverDevice();
    void readDriverControls();
    void refreshMasterOutputs();
    // Hands the controller's master outputs to the device manager unless it has them already.
    void pushMasterOutputs();
    // The usable outputs, those whose name sounds like a virtual device last.
    std::vector<AudioDeviceInfo> realOutputDevices() const;
    // The UID of each ID's device among the usable outputs, in order; IDs without one are left out.
    std::vector<std::string> uidsOf(const std::vector<std::uint32_t>& deviceIDs) const;
    // The UID of the system's device for 'dOut' or 'sOut'; none when there is none or it is unreadable.
    std::optional<std::string> defaultUID(std::uint32_t selector) const;

    const std::shared_ptr<OutputDeviceManager> deviceManager_;
    const std::shared_ptr<AppSettingsStore> settingsStore_;
    const std::shared_ptr<MixerPreferencesStore> preferencesStore_;
    const std::shared_ptr<MasterAudioParameters> master_;
    const MixerHardware hardware_;
    std::optional<std::uint32_t> boundDeviceID_;
    std::vector<MixerHardware::CancelAction> controlListenerRemovals_;
    MixerHardware::CancelAction alertDefaultListenerRemoval_;
    // A default-output change the controller made itself, consumed by the next evaluation.
    std::optional<std::string> expectedDefaultUID_;
    bool isEvaluating_ = false;
};

}  // namespace harlune
