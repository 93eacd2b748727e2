/*
 * Manages the life of each app's process tap and the session that plays it, paired in a binding
 * under the row's canonical bundle ID, and works out the status text and device maps that go with
 * them. startSession makes a row and passes it to rebuildSession, which swaps in a new tap and
 * session or puts the old ones back. A tap is destroyed after its binding's session has been torn
 * down or let go. recordFailure adds to failures_, a successful rebuild removes the entry under
 * the same key, and statusMessage reads them.
 */
#include <algorithm>

#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"
#include "audio/ProcessTapCleanup.h"
#include "audio/SyncDelayMilliseconds.h"
#include "devices/OutputDeviceManager.h"
#include "devices/OutputRouting.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "pipeline/AppAudioStatePersistence.h"
#include "pipeline/AppMetadataCache.h"
#include "pipeline/AudioSessionPipeline.h"
#include "preferences/MixerPreferencesStore.h"
#include "preferences/PersistedAppState.h"

namespace harlune {

std::string AudioSessionPipeline::rowName(const AppAudioState& row) { return row.baseName + row.displaySuffix(); }

bool AudioSessionPipeline::isPermissionDenied(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for another exception type, so such an error
    // counts as not denied.
    const auto* mixerError = dynamic_cast<const AudioMixerError*>(&error);
    return mixerError && mixerError->kind() == AudioMixerError::Kind::permissionDenied;
}

std::shared_ptr<SessionBinding> AudioSessionPipeline::binding(const AppAudioState& row) {
    // Indexing inserts an empty entry for a new key, which is filled at once. The session lookup
    // below uses find instead, so asking for a session adds nothing.
    auto& binding = bindings_[row.canonicalBundleID];
    if (!binding) binding = std::make_shared<SessionBinding>(row.id);
    return binding;
}

// Null both when the row has no binding and when its binding holds no session.
std::shared_ptr<AppAudioSession> AudioSessionPipeline::session(const AppAudioState& row) const {
    const auto found = bindings_.find(row.canonicalBundleID);
    return found == bindings_.end() ? nullptr : found->second->session;
}

void AudioSessionPipeline::release(SessionBinding& binding) {
    // The binding is emptied before teardown runs, so code reached from teardown no longer finds
    // this session in it.
    if (const auto session = std::exchange(binding.session, nullptr)) session->teardown();
    // A tap ID of 0 means that the binding holds no tap.
    if (binding.tapID != 0) tapCleanup_->destroy(binding.tapID);
    binding.clearTap();
}

// Builds the row, its binding and its first session, and returns the row without adding it to
// apps(). Null means that the row could not be made or its session could not start.
std::shared_ptr<AppAudioState> AudioSessionPipeline::startSession(const MixerSessionGroup& group) {
    const MixerProcessCandidate& primary = group.primaryCandidate;
    // Activity is stamped with the engine's one clock, like the refresh's stamps and the grace period.
    const platform::WallTime now = hardware_.now();
    // A helper is entered with the pid of its responsible application: pid 812 with responsible
    // pid 640 passes 640, and without one it passes 812.
    auto row = AppAudioState::make(primary.processObjectID, primary.responsiblePID.value_or(primary.pid),
                                   primary.bundleID, group.bundleID, *metadata_, now);
    if (!row) {
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::error,
            .subsystem = "audio",
            .event = "app_state_allocation_failed",
            .message = "Failed to allocate AppAudioState — skipping session.",
            .metadata = {{"bundle_id", group.bundleID}},
        });
        return nullptr;
    }
    // Restored before the save action exists, so restoring saves nothing.
    restore(*row, *preferencesStore_, deviceManager_->allOutputDevices());
    // The row owns this callback, so holding the row strongly would form a cycle that keeps it
    // alive for good. With weak pointers, a change that arrives after either object is gone does
    // nothing.
    row->settingsDidChange = [weakSelf = weak_from_this(), weakRow = std::weak_ptr<AppAudioState>(row)] {
        const auto self = weakSelf.lock();
        const auto row = weakRow.lock();
        if (self && row) scheduleSave(*self->preferencesStore_, *row);
    };
    if (group.isOutputting()) {
        row->markActive(now);
    } else {
        row->markInactive(retentionPolicy_.graceInterval);
    }

    const auto rowBinding = std::make_shared<SessionBinding>(row->id);
    bindings_[row->canonicalBundleID] = rowBinding;
    try {
        rebuildSession(*row, group, *rowBinding);
    } catch (const std::exception& error) {
        // Compared by pointer, so only the binding entered above is erased; one that has taken its
        // place under the same key stays.
        if (auto found = bindings_.find(row->canonicalBundleID); found != bindings_.end() && found->second == rowBinding) {
            bindings_.erase(found);
        }
        recordFailure(error, *row, "session_start_failed");
        return nullptr;
    }
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::info,
        .subsystem = "audio",
        .event = "session_started",
        .message = "Started mixer session.",
        .metadata = {{"app", rowName(*row)},
                     {"bundle_id", row->bundleID},
                     {"device_ids", decimalList(row->activeOutputDeviceIDs())},
                     {"follows_default", row->preferredOutputDeviceUIDs().empty() ? "true" : "false"}},
    });
    return row;
}

// Either the new tap and session take over completely, or the exception leaves with the binding
// and the row's active outputs as they were. The same path serves a first start, where the old
// session is null and the old tap ID is 0.
void AudioSessionPipeline::rebuildSession(AppAudioState& row, const MixerSessionGroup& group, SessionBinding& binding) {
    const auto processes = group.processObjectIDs();
    // Tested before anything is changed, so there is nothing to undo.
    if (processes.empty()) throw AudioMixerError::tapCreationFailed(platform::status::illegalOperation);

    const std::uint32_t oldTapID = binding.tapID;
    const std::string oldTapUID = binding.tapUID;
    const auto oldProcesses = binding.sourceProcessObjectIDs;
    const auto oldSession = binding.session;
    const auto oldActive = row.activeOutputDeviceIDs();

    // The binding is written after this call returns, so a throw here leaves the old tap in place.
    // From then until the commit below, the binding names the new tap while still holding the old
    // session.
    const auto tap = hardware_.createTap(processes, group.bundleID);
    binding.tapID = tap.id;
    binding.tapUID = tap.uid;
    binding.sourceProcessObjectIDs = processes;

    // Make before break: the old session keeps rendering until the new one plays.
    std::shared_ptr<AppAudioSession> session;
    std::vector<std::uint32_t> outputs;
    try {
        session = AppAudioSession::create({.tapID = tap.id, .tapUID = tap.uid, .bundleID = row.bundleID},
                                          row.realtimeParameters, master_, hardware_.session, mainQueue_,
                                          sessionMaintenance_);
        outputs = deviceManager_->resolveOutputDeviceIDs(row.selectedOutputDeviceIDs());
        session->start(outputs, syncDelays(outputs), outputVolumes());
        // A start that returns normally is not enough: a denied tap counts as a failure too, and
        // goes through the same undo as the rest.
        if (hardware_.probeTap(tap.id) == platform::status::permissionDenied) throw AudioMixerError::permissionDenied();
    } catch (...) {
        if (session) session->teardown();
        tapCleanup_->destroy(tap.id);
        binding.tapID = oldTapID;
        binding.tapUID = oldTapUID;
        binding.sourceProcessObjectIDs = oldProcesses;
        binding.session = oldSession;
        row.activeOutputDeviceIDs.set(oldActive);
        // Rethrowing the same exception keeps its type, which isPermissionDenied needs to tell a
        // denial from other failures.
        throw;
    }

    // Nothing was thrown, so the new state is committed first and the old session and tap are
    // released last.
    row.activeOutputDeviceIDs.set(outputs);
    binding.session = session;
    failures_.erase(group.bundleID);
    if (oldSession) oldSession->teardown();
    if (oldTapID != 0) tapCleanup_->destroy(oldTapID);
}

// Saves the row's settings and releases its tap and session. The emptied binding stays in the map.
void AudioSessionPipeline::retireSession(const AppAudioState& row) {
    const auto found = bindings_.find(row.canonicalBundleID);
    if (found == bindings_.end()) return;
    // A shared copy keeps the binding alive even if its map entry is erased during the save or the
    // release.
    const auto binding = found->second;
    // With neither a session nor a tap there is nothing to release, so the row is not saved again
    // either.
    if (!binding->session && binding->tapID == 0) return;
    saveNow(*preferencesStore_, row);
    release(*binding);
}

// Used after a failed output change. A session that still renders is kept; one that has stopped is
// removed with its tap, and the row is left with no active outputs.
void AudioSessionPipeline::dropDeadSession(const std::shared_ptr<AppAudioSession>& session, AppAudioState& row) {
    if (session->isRendering()) return;
    const auto found = bindings_.find(row.canonicalBundleID);
    if (found == bindings_.end()) return;
    const auto binding = found->second;
    row.activeOutputDeviceIDs.set({});
    // Released without a teardown call: its destruction releases whatever it still holds.
    binding->session.reset();
    if (binding->tapID != 0) tapCleanup_->destroy(binding->tapID);
    binding->clearTap();
}

void AudioSessionPipeline::recordFailure(const std::exception& error, const AppAudioState& row,
                                         const std::string& event) {
    // A denial concerns the whole app rather than one row, so it adds no entry to failures_ and
    // skips the callback and log below.
    if (isPermissionDenied(error)) {
        handlePermissionMissing();
        return;
    }
    const std::string name = rowName(row);
    const std::string description = error.what();
    // A later failure of the same app replaces its earlier text.
    failures_.insert_or_assign(row.canonicalBundleID,
                               "Couldn't control audio for " + name + ". Other apps are unaffected.");
    // Called after the entry is stored, so the message is not empty. It is the first entry of
    // failures_, which can belong to another app.
    if (auto callback = onDegraded) callback(statusMessage().value_or(""));
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::error,
        .subsystem = "audio",
        .event = event,
        .message = "Session failure for " + name + ": " + description,
        .metadata = {{"bundle_id", row.bundleID}, {"error", description}},
    });
}

// Picks one message: recorded failures first, then the rows in order, then the residual session.
// Within a row a recovery error wins over a stale topology, but a stale topology in the first row
// still wins over a recovery error in the second. None when nothing is wrong.
std::optional<std::string> AudioSessionPipeline::statusMessage() const {
    if (!failures_.empty()) return failures_.begin()->second;
    static constexpr const char* unavailable = "Output temporarily unavailable.";
    for (const auto& row : apps()) {
        const auto session = this->session(*row);
        if (!session) continue;
        if (session->recoveryError()) return rowName(*row) + ": " + *session->recoveryError();
        if (session->routing().topologyNeedsRefresh) return rowName(*row) + ": " + unavailable;
    }
    if (residualBinding_ && residualBinding_->session) {
        const auto& session = *residualBinding_->session;
        if (session.recoveryError()) return *session.recoveryError();
        if (session.routing().topologyNeedsRefresh) return std::string(unavailable);
    }
    return std::nullopt;
}

// Maps device IDs to delays, which are stored by UID. IDs of devices no longer listed are skipped,
// and only positive delays get an entry, so a missing ID means no delay.
AudioSessionPipeline::DeviceMap AudioSessionPipeline::syncDelays(const std::vector<std::uint32_t>& deviceIDs) const {
    const auto& devices = deviceManager_->allOutputDevices();
    const auto& stored = preferencesStore_->envelope.deviceSyncDelays;
    DeviceMap delays;
    for (const auto id : deviceIDs) {
        const auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
        if (device == devices.end()) continue;
        const auto found = stored.find(device->uid);
        const double milliseconds = wholeSyncDelayMilliseconds(found == stored.end() ? 0.0 : found->second);
        if (milliseconds > 0) delays.insert_or_assign(id, milliseconds);
    }
    return delays;
}

// Covers all output devices rather than one row's, so a session has levels for devices it may move
// to later. With device 5 disabled, 7 having its own volume and nothing stored for 9, the map
// holds 0.0 for 5, a value derived from 1.0 for 9, and no entry for 7.
AudioSessionPipeline::DeviceMap AudioSessionPipeline::outputVolumes() const {
    const auto& hardwareVolumes = deviceManager_->deviceVolumes();
    const auto& stored = preferencesStore_->envelope.deviceSoftwareVolumes;
    DeviceMap volumes;
    for (const auto& device : deviceManager_->allOutputDevices()) {
        // Tested before the hardware volume, so a disabled device gets 0.0 even when it has a
        // volume of its own.
        if (!isOutputUIDEnabled(device.uid, deviceManager_->disabledOutputUIDs())) {
            volumes.emplace(device.id, 0.0);
            continue;
        }
        // A device with its own volume plays at that level.
        if (hardwareVolumes.contains(device.id)) continue;
        const auto found = stored.find(device.uid);
        const double value = found == stored.end() ? 1.0 : found->second;
        volumes.emplace(device.id, savedUnitValue(value));
    }
    return volumes;
}

}  // namespace harlune
