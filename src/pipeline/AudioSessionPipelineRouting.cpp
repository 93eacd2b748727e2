/*
 * Moves app sessions onto the right output devices when a row gets a new choice, when the set of
 * devices changes, or when sync delays change. Stored UIDs are mapped to device IDs, the device
 * manager resolves those to the outputs in effect, and the row's session is switched to them
 * together with their delays. A row's activeOutputDeviceIDs are written after its session has
 * accepted the outputs, so comparing them with a fresh resolution shows whether the row still
 * needs switching. A row without a session just records the resolved outputs.
 */
#include "pipeline/AudioSessionPipeline.h"

#include <algorithm>

#include "audio/hal/Decimal.h"
#include "devices/OutputDeviceManager.h"
#include "devices/OutputRouting.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "pipeline/AppAudioStatePersistence.h"
#include "preferences/MixerPreferencesStore.h"

namespace harlune {

// Gives false when the row is not, by pointer, in the current list or when its session rejects the
// devices. Without a session the choice is stored and the result is true.
bool AudioSessionPipeline::setOutputDevices(const std::vector<std::string>& uids, std::shared_ptr<AppAudioState> row) {
    const auto keepAlive = shared_from_this();
    if (std::find(apps().begin(), apps().end(), row) == apps().end()) return false;
    const auto previousSelected = row->selectedOutputDeviceIDs();
    const auto previousPreferred = row->preferredOutputDeviceUIDs();

    const auto cleaned = cleanedRouteUIDs(uids);
    const auto found = deviceIDsForUIDs(cleaned, deviceManager_->allOutputDevices());
    // Both forms are stored because reconcileAfterDeviceChange maps the UIDs to IDs again when
    // devices change. The earlier values were read above, so a failed switch can put both back.
    row->preferredOutputDeviceUIDs.set(cleaned);
    row->setSelectedOutputDeviceIDs(found);
    const auto outputs = deviceManager_->resolveOutputDeviceIDs(found);

    const auto session = this->session(*row);
    if (!session) {
        row->activeOutputDeviceIDs.set(outputs);
        saveNow(*preferencesStore_, *row);
        return true;
    }
    try {
        session->updateOutputs(outputs, syncDelays(outputs));
    } catch (const std::exception& error) {
        // The stored choice always matches what plays: the session fell back to its previous
        // devices, or it no longer plays and the next refresh rebuilds it on the previous choice.
        row->preferredOutputDeviceUIDs.set(previousPreferred);
        row->setSelectedOutputDeviceIDs(previousSelected);
        saveNow(*preferencesStore_, *row);
        dropDeadSession(session, *row);
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::error,
            .subsystem = "audio",
            .event = "output_device_change_failed",
            .message = "Failed to switch output device for app session.",
            .metadata = {{"app", rowName(*row)}, {"bundle_id", row->bundleID}, {"error", error.what()}},
        });
        return false;
    }
    row->activeOutputDeviceIDs.set(outputs);
    saveNow(*preferencesStore_, *row);
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::info,
        .subsystem = "audio",
        .event = "output_device_changed",
        .message = "Changed output devices for app session.",
        .metadata = {{"app", rowName(*row)},
                     {"bundle_id", row->bundleID},
                     {"device_ids", decimalList(outputs)},
                     {"follows_default", row->preferredOutputDeviceUIDs().empty() ? "true" : "false"}},
    });
    return true;
}

void AudioSessionPipeline::reconcileAfterDeviceChange() {
    const auto keepAlive = shared_from_this();
    // The loop walks its own list of rows, so a change to apps() on the way does not disturb it.
    const Rows rows = apps();
    for (const auto& row : rows) {
        // Only the stored choice is re-mapped; a row following the shared outputs keeps its selection.
        if (!row->preferredOutputDeviceUIDs().empty()) {
            row->setSelectedOutputDeviceIDs(
                deviceIDsForUIDs(row->preferredOutputDeviceUIDs(), deviceManager_->allOutputDevices()));
        }
        const auto outputs = deviceManager_->resolveOutputDeviceIDs(row->selectedOutputDeviceIDs());
        // The comparison includes order: active {5, 7} against resolved {5, 7} is skipped, against
        // {7, 5} or {5} it is switched.
        if (outputs == row->activeOutputDeviceIDs()) continue;

        const auto session = this->session(*row);
        if (!session) {
            row->activeOutputDeviceIDs.set(outputs);
            continue;
        }
        try {
            session->updateOutputs(outputs, syncDelays(outputs));
            // Not reached when updateOutputs throws. A session that still renders then keeps its
            // old list, which differs from the resolved one, so the next reconcile tries again.
            row->activeOutputDeviceIDs.set(outputs);
        } catch (const std::exception& error) {
            // Unlike in setOutputDevices, the stored choice is left as it is, since the user did
            // not change it here.
            dropDeadSession(session, *row);
            DiagnosticsLogger::log({
                .severity = DiagnosticsSeverity::warning,
                .subsystem = "audio",
                .event = "session_reconcile_failed",
                .message = "Failed to re-route session after device change.",
                .metadata = {{"app", rowName(*row)}, {"error", error.what()}},
            });
        }
    }
    if (!isRunning_) return;
    ensureResidualSession(hardware_.processIDs());
    reconcileResidualSession();
}

void AudioSessionPipeline::reapplySyncDelays() {
    const Rows rows = apps();
    for (const auto& row : rows) {
        const auto session = this->session(*row);
        if (!session) continue;
        // The whole map is recomputed, and a device whose delay is now 0 is absent from it.
        session->setDelayMilliseconds(syncDelays(row->activeOutputDeviceIDs()));
        session->refreshRoutingSnapshot();
    }
    if (residualBinding_ && residualBinding_->session) {
        const auto session = residualBinding_->session;
        // The residual session has no row to read active devices from, so it is asked for its own.
        session->setDelayMilliseconds(syncDelays(session->currentOutputDeviceIDs()));
        session->refreshRoutingSnapshot();
    }
}

}  // namespace harlune
