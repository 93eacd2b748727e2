/*
 * Keeps one catch-all tap and its session in step with the rows and the shared outputs.
 * ensureResidualSession decides on each pass whether to leave the session alone, change its
 * exclusions in place, rebuild it or remove it; reconcileResidualSession only moves a live one to
 * other outputs. The binding, its parameters, the retry time and the failure entry are shared
 * state: a successful creation sets the first two and clears the others, while a failed one sets
 * only the retry time and the failure entry.
 */
#include <chrono>
#include <set>

#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "pipeline/AudioSessionPipeline.h"

namespace harlune {

void AudioSessionPipeline::ensureResidualSession(const std::vector<std::uint32_t>& processes) {
    const bool wanted = deviceManager_->masterOutputDeviceIDs.has_value() && !hasPermissionError_ &&
                        !deviceManager_->sharedOutputDeviceIDs().empty();
    if (!wanted) {
        teardownResidualSession();
        failures_.erase(residualKey);
        return;
    }
    const auto excluded = residualExclusions(processes);
    if (residualBinding_ && residualBinding_->session && residualBinding_->session->isRendering()) {
        // Plain vector equality is enough because both lists come from residualExclusions, which
        // sorts and removes duplicates.
        if (residualBinding_->sourceProcessObjectIDs == excluded) return;
        if (hardware_.updateExclusions(residualBinding_->tapID, excluded) != platform::status::ok) {
            // A tap that would not take the new list is replaced now; the retry time does not apply.
            teardownResidualSession();
            createResidualSession(excluded);
            return;
        }
        // Stored only after the tap took the list, so the next pass compares with what the tap
        // really excludes.
        residualBinding_->sourceProcessObjectIDs = excluded;
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::debug,
            .subsystem = "audio",
            .event = "residual_exclusions_updated",
            .message = "Updated the residual tap's excluded processes.",
            .metadata = {{"excluded_count", decimal(excluded.size())}},
        });
        return;
    }
    // Reached with no session or with one that stopped rendering. The remains go even while the
    // retry wait runs: after a failure at 100 s, a pass at 129 s only tears down, and one at 130 s
    // creates again.
    teardownResidualSession();
    if (!residualRetryAfter_ || hardware_.now() >= *residualRetryAfter_) createResidualSession(excluded);
}

void AudioSessionPipeline::reconcileResidualSession() {
    if (!residualBinding_ || !residualBinding_->session) return;
    const auto outputs = deviceManager_->sharedOutputDeviceIDs();
    if (outputs.empty()) {
        // Nothing left to play to; the session is gone and there is nothing to compare with.
        teardownResidualSession();
        return;
    }
    // The local pointer keeps the session alive through the catch block, where the teardown drops
    // the binding.
    const auto session = residualBinding_->session;
    if (outputs == session->currentOutputDeviceIDs()) return;
    try {
        session->updateOutputs(outputs, syncDelays(outputs));
    } catch (const std::exception& error) {
        // No retry time is set here, unlike after a failed creation, so this failure does not
        // delay the next attempt.
        teardownResidualSession();
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::warning,
            .subsystem = "audio",
            .event = "session_reconcile_failed",
            .message = "Failed to re-route the residual session after device change.",
            .metadata = {{"app", residualKey}, {"error", error.what()}},
        });
    }
}

std::vector<std::uint32_t> AudioSessionPipeline::residualExclusions(
    const std::vector<std::uint32_t>& processes) const {
    std::set<std::uint32_t> excluded;
    for (const auto& [key, binding] : bindings_) {
        // A binding without a tap adds nothing, so its processes stay audible through the residual
        // tap.
        if (binding->tapID != 0) excluded.insert(binding->sourceProcessObjectIDs.begin(), binding->sourceProcessObjectIDs.end());
    }
    for (const auto process : ownProcessObjectIDs(processes)) excluded.insert(process);
    return {excluded.begin(), excluded.end()};
}

std::vector<std::uint32_t> AudioSessionPipeline::ownProcessObjectIDs(
    const std::vector<std::uint32_t>& processes) const {
    std::vector<std::uint32_t> own;
    for (const auto process : processes) {
        if (hardware_.pid(process) == application_.ownPID) own.push_back(process);
    }
    return own;
}

void AudioSessionPipeline::createResidualSession(const std::vector<std::uint32_t>& excluded) {
    const auto outputs = deviceManager_->sharedOutputDeviceIDs();
    // This return and the one for missing parameters record no failure and no retry time, so the
    // next pass may try again at once.
    if (outputs.empty()) return;
    auto parameters = RealtimeAudioParameters::make(1.0f, false);
    if (!parameters) return;

    AudioPipelineHardware::Tap tap;
    try {
        tap = hardware_.createResidualTap(excluded, residualKey);
    } catch (const std::exception& error) {
        if (isPermissionDenied(error)) {
            handlePermissionMissing();
        } else {
            recordResidualFailure(error, excluded.size());
        }
        return;
    }
    auto binding = std::make_shared<SessionBinding>(0);
    binding->tapID = tap.id;
    binding->tapUID = tap.uid;
    binding->sourceProcessObjectIDs = excluded;

    // Declared outside the try so that the catch can tear down a session that was created but
    // failed to start.
    std::shared_ptr<AppAudioSession> session;
    try {
        session = AppAudioSession::create(
            {.tapID = tap.id, .tapUID = tap.uid, .bundleID = residualKey, .driftCompensated = true}, parameters,
            master_, hardware_.session, mainQueue_, sessionMaintenance_);
        session->start(outputs, syncDelays(outputs), outputVolumes());
        // Creation and start can both pass without an exception while the permission is missing,
        // so the tap itself is asked. Throwing sends this case, and a session that does not
        // render, through the same clean-up as a failed start.
        if (hardware_.probeTap(tap.id) == platform::status::permissionDenied) throw AudioMixerError::permissionDenied();
        if (!session->isRendering()) throw AudioMixerError::aggregateDeviceCreationFailed(platform::status::unspecified);
    } catch (const std::exception& error) {
        // The session goes before the tap it reads from. Both must be released here, before
        // handlePermissionMissing, because residualBinding_ does not hold them yet and a general
        // teardown would not find them.
        if (session) session->teardown();
        tapCleanup_->destroy(tap.id);
        if (isPermissionDenied(error)) {
            handlePermissionMissing();
        } else {
            recordResidualFailure(error, excluded.size());
        }
        return;
    }

    binding->session = session;
    residualBinding_ = binding;
    residualParameters_ = std::move(parameters);
    residualRetryAfter_.reset();
    failures_.erase(residualKey);
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::info,
        .subsystem = "audio",
        .event = "residual_tap_created",
        .message = "Residual system-audio tap created on the Harlune device.",
        .metadata = {{"excluded_count", decimal(excluded.size())}, {"device_ids", decimalList(outputs)}},
    });
}

void AudioSessionPipeline::recordResidualFailure(const std::exception& error, std::size_t excluded) {
    residualRetryAfter_ = hardware_.now() + std::chrono::duration_cast<platform::WallTime::duration>(
                                                std::chrono::duration<double>(residualRetryInterval));
    // Must precede the callback, since statusMessage reads failures_. A row failing under a
    // smaller key, such as "com.example", still supplies the message instead of this one.
    failures_.insert_or_assign(residualKey, "Couldn't route system audio. App audio is unaffected.");
    const std::string description = error.what();
    // Calling a copy lets the handler replace or clear onDegraded while it runs.
    if (auto callback = onDegraded) callback(statusMessage().value_or(""));
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::error,
        .subsystem = "audio",
        .event = "residual_tap_failed",
        .message = "Failed to create the residual system-audio session.",
        .metadata = {{"error", description}, {"excluded_count", decimal(excluded)}},
    });
}

void AudioSessionPipeline::teardownResidualSession() {
    // The member is emptied before the release, so code reached from there finds no half-released
    // binding, and a repeated call has nothing left to release.
    const auto binding = std::exchange(residualBinding_, nullptr);
    residualParameters_.reset();
    if (binding) release(*binding);
}

}  // namespace harlune
