/*
 * Moves the system's default outputs to the driver's virtual device and back, with evaluate() as
 * the hub. activate() and restoreSystemDefaults() call it once they have changed the defaults, and
 * the alert output listener calls it too. One evaluation reads the default output, derives the
 * state, rebinds the volume and mute listeners and chooses the master outputs again; only then
 * does it update the device manager and publish the state. Remembered defaults and the user's
 * master outputs are stored as UIDs, and device IDs are looked up from the current lists.
 * activate() must record the old defaults before moving them, because the master output choice can
 * fall back on them.
 */
#include "mixer/SystemTakeoverController.h"

#include <algorithm>

#include "audio/MasterAudioParameters.h"
#include "audio/VolumeClamp.h"
#include "audio/hal/Decimal.h"
#include "devices/OutputDeviceManager.h"
#include "devices/OutputRouting.h"
#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {

namespace {

namespace selector = platform::selector;
using Severity = DiagnosticsSeverity;

// Compared below with optional UIDs: an empty optional is unequal to it, so a default that cannot
// be read counts as not held by the virtual device.
constexpr std::string_view driverUID = virtual_device_driver::deviceUID;
constexpr const char* anotherOutput = "another output";

void log(Severity severity, const char* event, const char* message, DiagnosticsMetadata metadata = {}) {
    DiagnosticsLogger::log({severity, "audio", event, message, std::move(metadata)});
}

void logDriverDeviceMissing(Severity severity, const char* message) {
    log(severity, "virtual_device_missing", message, {{"uid", std::string(driverUID)}});
}

std::string joined(const std::vector<std::string>& uids) {
    std::string text;
    for (const auto& uid : uids) {
        if (!text.empty()) text += ',';
        text += uid;
    }
    return text;
}

bool contains(const std::vector<std::string>& uids, const std::string& uid) {
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required:
// the listeners get their weak pointer from weak_from_this(), which is empty until a shared_ptr
// owns the object. That is also why listening begins in start() and not in the constructor.
std::shared_ptr<SystemTakeoverController> SystemTakeoverController::create(
    std::shared_ptr<OutputDeviceManager> deviceManager, std::shared_ptr<AppSettingsStore> settingsStore,
    std::shared_ptr<MixerPreferencesStore> preferencesStore, std::shared_ptr<MasterAudioParameters> master,
    MixerHardware hardware) {
    return std::shared_ptr<SystemTakeoverController>(new SystemTakeoverController(
        std::move(deviceManager), std::move(settingsStore), std::move(preferencesStore), std::move(master),
        std::move(hardware)));
}

SystemTakeoverController::SystemTakeoverController(std::shared_ptr<OutputDeviceManager> deviceManager,
                                                   std::shared_ptr<AppSettingsStore> settingsStore,
                                                   std::shared_ptr<MixerPreferencesStore> preferencesStore,
                                                   std::shared_ptr<MasterAudioParameters> master,
                                                   MixerHardware hardware)
    : deviceManager_(std::move(deviceManager)),
      settingsStore_(std::move(settingsStore)),
      preferencesStore_(std::move(preferencesStore)),
      master_(std::move(master)),
      hardware_(std::move(hardware)) {}

// ---- Start and stop ----

void SystemTakeoverController::start() {
    // A second start() replaces the listener instead of adding another one. The exchange empties
    // the member before the cancel action runs.
    if (auto cancel = std::exchange(alertDefaultListenerRemoval_, nullptr)) cancel();
    alertDefaultListenerRemoval_ =
        hardware_.listen(platform::systemObject, platform::globalAddress(selector::defaultSystemOutput),
                         [weak = weak_from_this()](auto) {
                             if (auto controller = weak.lock()) controller->evaluate();
                         });
    evaluate();
    // evaluate() has just tried to bind the virtual device, so an empty ID here means that the
    // device manager does not list it.
    if (!boundDeviceID_) {
        logDriverDeviceMissing(Severity::info, "Harlune driver device not present; running in fallback mode.");
    }
}

// The published state and the device manager's master outputs stay as the last evaluation left
// them; only the listeners and the mirrored volume and mute are undone.
void SystemTakeoverController::stop() {
    if (auto cancel = std::exchange(alertDefaultListenerRemoval_, nullptr)) cancel();
    unbindDriverDevice();
}

// ---- Taking over and giving back ----

bool SystemTakeoverController::activate() {
    const auto driver = driverDevice();
    if (!driver) {
        logDriverDeviceMissing(Severity::warning, "Cannot take over: the Harlune driver device is not present.");
        return false;
    }
    // What the virtual device replaces is remembered; when it already holds a default, the device
    // it replaced back then stays remembered.
    if (auto uid = defaultUID(selector::defaultOutput); uid != driverUID) {
        // Must happen before the default moves, since afterwards the system would report the
        // virtual device. A default that cannot be read stores none, replacing what was
        // remembered.
        settingsStore_->setPreviousDefaultOutputUID(std::move(uid));
    }
    if (auto uid = defaultUID(selector::defaultSystemOutput); uid != driverUID) {
        settingsStore_->setPreviousDefaultSystemOutputUID(std::move(uid));
    }

    expectedDefaultUID_ = std::string(driverUID);
    if (const auto status = hardware_.setDefault(selector::defaultOutput, driver->id); status != 0) {
        log(Severity::warning, "default_output_set_failed", "Failed to make the Harlune device the default output.",
            {{"device_id", decimal(driver->id)}, {"status", decimal(status)}});
        return false;
    }
    // Tried only after the default output was accepted, so a refusal there does not move the alert
    // sounds alone. The status is kept until after evaluate(), which has to run in either case
    // because the default output has already changed.
    const auto alertStatus = hardware_.setDefault(selector::defaultSystemOutput, driver->id);
    evaluate();
    if (alertStatus != 0) {
        // Set after evaluate(), which clears the error when it does not find the takeover active.
        // From here it stays until an evaluation finds the alert output on the virtual device or
        // the takeover ended.
        activationError.set(activationFailureMessage);
        log(Severity::warning, "alert_output_set_failed", "Could not take over the alert output.",
            {{"status", decimal(alertStatus)}});
    }
    log(Severity::info, "takeover_started", "Harlune took over the system output.",
        {{"previous_default_uid", settingsStore_->previousDefaultOutputUID().value_or("")},
         {"master_device_uids", joined(uidsOf(masterOutputDeviceIDs()))}});
    return alertStatus == 0;
}

void SystemTakeoverController::restoreSystemDefaults() {
    const auto currentOutput = defaultUID(selector::defaultOutput);
    const auto currentAlert = defaultUID(selector::defaultSystemOutput);
    // The two defaults are judged separately: if the user has already moved one of them to another
    // device, that choice is left alone and only the other is given back.
    const bool holdsOutput = currentOutput == driverUID;
    const bool holdsAlert = currentAlert == driverUID;
    if (!holdsOutput && !holdsAlert) return;

    const auto real = realOutputDevices();
    std::vector<std::string> realUIDs;
    for (const auto& device : real) {
        // realOutputDevices() only sorts by name and does not exclude the driver, so its UID is
        // filtered out here; otherwise the virtual device could be restored to itself.
        if (device.uid != driverUID) realUIDs.push_back(device.uid);
    }
    // The remembered device when it is still there, else a master output, else any real device.
    std::optional<std::string> output;
    if (const auto& previous = settingsStore_->previousDefaultOutputUID(); previous && contains(realUIDs, *previous)) {
        output = previous;
    } else {
        // With the remembered device gone, master outputs {B} and real devices {C, B}, the result
        // is B although C comes first. uidsOf() leaves out masters that are no longer usable.
        const auto masters = uidsOf(masterOutputDeviceIDs());
        const auto master = std::find_if(masters.begin(), masters.end(),
                                         [&](const std::string& uid) { return contains(realUIDs, uid); });
        if (master != masters.end()) {
            output = *master;
        } else if (!realUIDs.empty()) {
            output = realUIDs.front();
        }
    }
    // Alert sounds follow the device chosen for the default output unless their own remembered
    // device is still present.
    auto alert = output;
    if (const auto& previous = settingsStore_->previousDefaultSystemOutputUID(); previous && contains(realUIDs, *previous)) {
        alert = previous;
    }

    struct Target {
        std::uint32_t selector;
        std::string uid;
    };
    std::vector<Target> targets;
    if (holdsOutput && output) targets.push_back({selector::defaultOutput, *output});
    if (holdsAlert && alert) targets.push_back({selector::defaultSystemOutput, *alert});
    if (targets.empty()) {
        log(Severity::warning, "takeover_restored", "No real output device to restore the system default to.",
            {{"restored_uid", ""}, {"status", decimal(platform::status::badDevice)}});
        return;
    }

    for (const auto& target : targets) {
        // Looked up in the same list the UIDs were chosen from, so both steps see the same set of
        // devices.
        const auto device = deviceIDForUID(target.uid, real);
        if (!device) continue;
        // Recorded before the default moves, so that the next evaluation recognises the change as
        // the controller's own and does not log it as the user switching away. Only the default
        // output needs this, because resolveState() does not compare the alert output.
        if (target.selector == selector::defaultOutput) expectedDefaultUID_ = target.uid;
        const auto status = hardware_.setDefault(target.selector, *device);
        log(status == 0 ? Severity::info : Severity::warning, "takeover_restored",
            "Restored a system audio default owned by Harlune.",
            {{"restored_uid", target.uid}, {"selector", decimal(target.selector)}, {"status", decimal(status)}});
        // A refused restore keeps the remembered UID, so a later call can try the same device
        // again.
        if (status != 0) continue;
        if (target.selector == selector::defaultOutput) {
            // Once cleared, the UID no longer takes part in the master output choice either: with
            // no saved master available, the evaluation below picks the first candidate.
            settingsStore_->setPreviousDefaultOutputUID(std::nullopt);
        } else {
            settingsStore_->setPreviousDefaultSystemOutputUID(std::nullopt);
        }
    }
    evaluate();
}

// ---- Evaluating ----

void SystemTakeoverController::evaluate() {
    // Publishing and the callbacks below can lead back here. The nested call is dropped, not
    // queued, so whatever it would have noticed waits for the next evaluation.
    if (isEvaluating_) return;
    isEvaluating_ = true;
    const auto newState = resolveState();
    if (newState.kind == TakeoverState::Kind::active) {
        // An active takeover alone does not clear the error, since it depends on the default
        // output only. Once the alert output reaches the virtual device by any route, the listener
        // from start() brings control here and the message goes away.
        if (defaultUID(selector::defaultSystemOutput) == driverUID) activationError.set(std::nullopt);
        pushMasterOutputs();
    } else {
        activationError.set(std::nullopt);
    }
    publishState(newState);
    // The optional is set only while a takeover has handed outputs over. Testing it keeps repeated
    // evaluations outside a takeover from running the topology callback each time.
    if (newState.kind != TakeoverState::Kind::active && deviceManager_->masterOutputDeviceIDs) {
        deviceManager_->masterOutputDeviceIDs.reset();
        deviceManager_->recomputeVisibleDevices();
        if (deviceManager_->onDeviceTopologyChanged) deviceManager_->onDeviceTopologyChanged();
    }
    isEvaluating_ = false;
}

TakeoverState SystemTakeoverController::resolveState() {
    const auto currentDefault = defaultUID(selector::defaultOutput);
    auto newState = takeoverState(deviceManager_->rawOutputDevices(), currentDefault, driverUID);
    // The first test matters: without it, an unreadable default and no expectation would be two
    // empty optionals and compare equal.
    const bool expected = expectedDefaultUID_ && currentDefault == expectedDefaultUID_;
    // Dropped whether it matched or not, so an old expectation cannot silence the log for a later
    // switch by the user.
    expectedDefaultUID_.reset();
    // Binding depends on the device being present, not on the state, so volume and mute are
    // mirrored while bypassed as well.
    bindDriverDevice(driverDevice());
    refreshMasterOutputs();
    // state() still holds the previous value here because publishState() runs later; this is what
    // makes the move from active to bypassed visible.
    if (newState.kind == TakeoverState::Kind::bypassed && state().kind == TakeoverState::Kind::active && !expected) {
        log(Severity::notice, "takeover_bypassed", "System output switched away from Harlune; mixer bypassed.",
            {{"new_default_uid", currentDefault.value_or("")}});
    }
    return newState;
}

void SystemTakeoverController::publishState(const TakeoverState& newState) {
    // A copy, taken before set() replaces the value. The callback runs last, so it already finds
    // the new state published.
    const auto old = state();
    state.set(newState);
    if (newState != old && onStateChanged) onStateChanged(old, newState);
}

TakeoverState SystemTakeoverController::takeoverState(const std::vector<AudioDeviceInfo>& devices,
                                                      const std::optional<std::string>& defaultUID,
                                                      std::string_view driverUID) {
    const auto withUID = [&devices](std::string_view uid) {
        return std::find_if(devices.begin(), devices.end(), [uid](const AudioDeviceInfo& device) { return device.uid == uid; });
    };
    // Checked first, so a default that still names the driver while the device is missing from the
    // list gives unavailable, not active.
    if (withUID(driverUID) == devices.end()) return TakeoverState::unavailable();
    if (defaultUID == driverUID) return TakeoverState::active();
    // With the driver and "Speakers" listed, a default of Speakers gives bypassed("Speakers"); a
    // default that is unreadable or not in the list gives the fallback text.
    const auto current = defaultUID ? withUID(*defaultUID) : devices.end();
    return TakeoverState::bypassed(current != devices.end() ? current->name : anotherOutput);
}

// ---- The virtual device's volume and mute ----

void SystemTakeoverController::bindDriverDevice(const std::optional<AudioDeviceInfo>& device) {
    // Nothing to do when the same ID is already bound, or when there is no device and none was
    // bound. If the device comes back as 57 after being bound as 41, the IDs differ, so the
    // listeners on 41 are removed and 57 is bound afresh.
    if (device ? boundDeviceID_ == device->id : !boundDeviceID_) return;
    const bool wasBound = boundDeviceID_.has_value();
    unbindDriverDevice();
    if (!device) {
        if (wasBound) logDriverDeviceMissing(Severity::notice, "Harlune driver device disappeared.");
        return;
    }
    // Set before the listeners and the first read, which both depend on it.
    boundDeviceID_ = device->id;
    for (const auto control : {selector::volume, selector::mute}) {
        controlListenerRemovals_.push_back(hardware_.listen(device->id, {control, platform::scope::output, platform::mainElement},
                                                            [weak = weak_from_this()](auto) {
                                                                auto controller = weak.lock();
                                                                // A notification that arrives after unbinding is
                                                                // ignored here; readDriverControls() dereferences
                                                                // the ID without a check.
                                                                if (controller && controller->boundDeviceID_) {
                                                                    controller->readDriverControls();
                                                                }
                                                            }));
    }
    // The listeners report only later changes, so the current values are fetched once now.
    readDriverControls();
    log(Severity::info, "virtual_device_detected", "Harlune driver device detected.",
        {{"device_id", decimal(device->id)}, {"uid", device->uid}});
}

void SystemTakeoverController::unbindDriverDevice() {
    for (auto& cancel : std::exchange(controlListenerRemovals_, {})) cancel();
    boundDeviceID_.reset();
    // Back to full, unmuted gain, so that a volume or mute last set on the virtual device does not
    // linger once it is gone.
    applyMaster(false, 1.0);
}

// Requires a bound device. A volume that cannot be read counts as full.
void SystemTakeoverController::readDriverControls() {
    const double volume = hardware_.volume(*boundDeviceID_).value_or(1.0f);
    const bool muted = hardware_.mute(*boundDeviceID_);
    applyMaster(muted, clampedVolume(volume));
}

void SystemTakeoverController::applyMaster(bool muted, double volume) {
    // Squaring makes the control more even to the ear: a volume of 0.5 becomes a gain of 0.25,
    // about -12 dB, while 0 and 1 stay as they are. The published value remains the unsquared 0.5.
    master_->gain.setValue(float(volume * volume));
    master_->muted.setValue(muted);
    // The cells above are written on every call, but subscribers are told only of a difference.
    if (masterVolume() != volume) masterVolume.set(volume);
    if (masterMuted() != muted) masterMuted.set(muted);
}

// ---- Master outputs ----

void SystemTakeoverController::refreshMasterOutputs() {
    std::vector<AudioDeviceInfo> candidates;
    for (auto& device : realOutputDevices()) {
        // Outputs the user disabled are never candidates, even when they are saved as master
        // outputs.
        if (isOutputUIDEnabled(device.uid, deviceManager_->disabledOutputUIDs())) candidates.push_back(std::move(device));
    }
    std::vector<std::string> candidateUIDs;
    for (const auto& device : candidates) candidateUIDs.push_back(device.uid);
    // With no saved output available, the choice falls on the device activate() remembered, so
    // sound continues where it played before the takeover.
    const auto chosen = chooseMasterOutputUIDs(preferencesStore_->envelope.masterOutputDeviceUIDs,
                                               settingsStore_->previousDefaultOutputUID(), candidateUIDs, driverUID);
    auto ids = deviceIDsForUIDs(chosen, candidates);
    // Order counts in this comparison: the same devices in another order are published again.
    if (ids != masterOutputDeviceIDs()) masterOutputDeviceIDs.set(std::move(ids));
}

std::vector<std::string> SystemTakeoverController::chooseMasterOutputUIDs(
    const std::vector<std::string>& saved, const std::optional<std::string>& previousDefault,
    const std::vector<std::string>& candidates, std::string_view driverUID) {
    std::vector<std::string> eligible;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(eligible),
                 [driverUID](const std::string& uid) { return uid != driverUID; });
    std::vector<std::string> chosen;
    for (const auto& uid : saved) {
        // With saved {B, B, X}, candidates {A, B} and previous default A, the result is {B}. With
        // saved {X} alone it is {A}. The saved list itself is not altered, so X is chosen again
        // once it returns.
        if (contains(eligible, uid) && !contains(chosen, uid)) chosen.push_back(uid);
    }
    if (!chosen.empty()) return chosen;
    if (previousDefault && contains(eligible, *previousDefault)) return {*previousDefault};
    if (!eligible.empty()) return {eligible.front()};
    // Reached only when there is no candidate besides the driver; callers must cope with an empty
    // list.
    return {};
}

void SystemTakeoverController::setMasterOutputs(const std::vector<std::uint32_t>& deviceIDs) {
    // IDs without a usable device are dropped before saving. An empty result is saved too and
    // hands the choice back to the fallbacks in chooseMasterOutputUIDs().
    auto uids = uidsOf(deviceIDs);
    if (uids != preferencesStore_->envelope.masterOutputDeviceUIDs) {
        preferencesStore_->envelope.masterOutputDeviceUIDs = std::move(uids);
        preferencesStore_->persist();
    }
    // Must follow the save, because it reads the stored UIDs.
    refreshMasterOutputs();
    // Outside a takeover the choice is only stored and published; the next evaluation that finds
    // the takeover active hands it over.
    if (state().kind == TakeoverState::Kind::active) pushMasterOutputs();
}

void SystemTakeoverController::pushMasterOutputs() {
    // The device manager's value is optional, and an unset one differs even from an empty list, so
    // the first push of a takeover goes through without any master output.
    if (deviceManager_->masterOutputDeviceIDs == masterOutputDeviceIDs()) return;
    // Assigned before the recomputation and the callback, so that both run with the new outputs in
    // place.
    deviceManager_->masterOutputDeviceIDs = masterOutputDeviceIDs();
    deviceManager_->recomputeVisibleDevices();
    if (deviceManager_->onDeviceTopologyChanged) deviceManager_->onDeviceTopologyChanged();
}

// ---- Reading the devices ----

std::optional<AudioDeviceInfo> SystemTakeoverController::driverDevice() const {
    const auto& raw = deviceManager_->rawOutputDevices();
    const auto found = std::find_if(raw.begin(), raw.end(), [](const auto& device) { return device.uid == driverUID; });
    if (found == raw.end()) return std::nullopt;
    return *found;
}

std::vector<AudioDeviceInfo> SystemTakeoverController::realOutputDevices() const {
    auto devices = deviceManager_->allOutputDevices();
    // Works on a copy and keeps the order within each group: {V, A, B}, with V named like a
    // virtual device, becomes {A, B, V}. V stays available as a last resort for callers that take
    // the first entry.
    std::stable_partition(devices.begin(), devices.end(), [](const AudioDeviceInfo& device) {
        return !OutputDeviceManager::isVirtualDeviceName(device.name);
    });
    return devices;
}

std::vector<std::string> SystemTakeoverController::uidsOf(const std::vector<std::uint32_t>& deviceIDs) const {
    const auto& devices = deviceManager_->allOutputDevices();
    std::vector<std::string> uids;
    for (const auto id : deviceIDs) {
        const auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
        // The result can be shorter than the input, so positions in the two lists need not
        // correspond.
        if (device != devices.end()) uids.push_back(device->uid);
    }
    return uids;
}

std::optional<std::string> SystemTakeoverController::defaultUID(std::uint32_t which) const {
    const auto device = hardware_.defaultDevice(which);
    // 0 is Core Audio's unknown object, so it is treated as having no default device.
    if (!device || *device == 0) return std::nullopt;
    return hardware_.deviceUID(*device);
}

}  // namespace harlune
