/*
 * Keeps one row, one tap and one session per group of playing processes in step with the system.
 * `start` builds everything from one process list, then installs listeners and a timer that all
 * lead to `refresh`, which repairs, retires and adds rows and publishes the result. Rows live in
 * `apps`, their sessions and taps in `bindings_` under the same group key. A missing capture
 * permission can turn up in the middle of a build or refresh; it empties both, so the loops test
 * the flag after each step that may raise it.
 */
#include "pipeline/AudioSessionPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "audio/hal/Decimal.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "pipeline/AppAudioStatePersistence.h"
#include "platform/foundation/LocalizedCompare.h"
#include "preferences/MixerPreferencesStore.h"

namespace harlune {

namespace selector = platform::selector;

namespace {

// Turns a null part into an exception that names it while the dependencies are being assembled, so
// the pipeline can use its shared parts without null checks.
template <class T>
std::shared_ptr<T> required(std::shared_ptr<T> part, const char* name) {
    if (!part) throw std::invalid_argument(std::string("The session pipeline needs its ") + name + ".");
    return part;
}

// An incomplete record is refused here, before an empty operation could be called halfway through
// a refresh, with taps already made.
AudioPipelineHardware complete(AudioPipelineHardware hardware) {
    if (const char* missing = hardware.missingOperation()) {
        throw std::invalid_argument(std::string("The session pipeline's hardware record lacks ") + missing + ".");
    }
    return hardware;
}

SessionRetentionPolicy checked(SessionRetentionPolicy policy) {
    // The finite test also catches NaN, for which `< 0.0` is false. An infinite period couldn't be
    // converted to the clock's ticks when a row's expiry is computed.
    if (!std::isfinite(policy.graceInterval) || policy.graceInterval < 0.0) {
        throw std::invalid_argument("The session pipeline's grace period is no number of seconds from 0 up.");
    }
    return policy;
}

}  // namespace

AudioSessionPipeline::Dependencies::Dependencies(std::shared_ptr<OutputDeviceManager> deviceManager,
                                                 std::shared_ptr<MixerPreferencesStore> preferencesStore,
                                                 std::shared_ptr<AppMetadataCache> metadata,
                                                 std::shared_ptr<MasterAudioParameters> master,
                                                 std::shared_ptr<ProcessTapCleanup> tapCleanup,
                                                 AudioPipelineHardware hardware, SessionRetentionPolicy retentionPolicy,
                                                 ProcessDiscovery application)
    : deviceManager(required(std::move(deviceManager), "device manager")),
      preferencesStore(required(std::move(preferencesStore), "preferences store")),
      metadata(required(std::move(metadata), "metadata cache")),
      master(required(std::move(master), "master cells")),
      tapCleanup(required(std::move(tapCleanup), "tap clean-up")),
      hardware(complete(std::move(hardware))),
      retentionPolicy(checked(retentionPolicy)),
      application(std::move(application)) {}

std::shared_ptr<AudioSessionPipeline> AudioSessionPipeline::create(Dependencies dependencies,
                                                                   platform::Executor& mainQueue) {
    // The object must be owned by a shared pointer from the start: `start`, `stop` and the
    // callbacks take strong or weak references to it from itself.
    return std::shared_ptr<AudioSessionPipeline>(new AudioSessionPipeline(std::move(dependencies), mainQueue));
}

// Nothing is registered here, because weak references to the object can't be taken before `create`
// has its shared pointer. Listeners and timer wait for `start`.
AudioSessionPipeline::AudioSessionPipeline(Dependencies dependencies, platform::Executor& mainQueue)
    : deviceManager_(dependencies.deviceManager),
      preferencesStore_(dependencies.preferencesStore),
      retentionPolicy_(dependencies.retentionPolicy),
      master_(dependencies.master),
      tapCleanup_(dependencies.tapCleanup),
      hardware_(dependencies.hardware),
      metadata_(dependencies.metadata),
      application_(dependencies.application),
      mainQueue_(mainQueue),
      sessionMaintenance_(SessionMaintenanceTicker::create(mainQueue)) {}

void AudioSessionPipeline::start() {
    // The callbacks run inside; whatever they do, this object outlives the call.
    const auto keepAlive = shared_from_this();
    // Starting again is a full restart: rows are saved and torn down first, then built anew.
    if (isRunning_) stop();
    hasPermissionError_ = false;
    failures_.clear();
    // Has to run before the build, since it recognises aggregates by a mark that this run's
    // sessions carry as well.
    hardware_.destroyOrphans();
    // One list serves both the build and the activity listeners, so they agree on which processes
    // exist.
    const auto processes = hardware_.processIDs();
    buildInitialSessions(processes);
    // Without the permission the pipeline stays stopped, with neither listeners nor timer. A later
    // `start` clears the flag and tries again.
    if (hasPermissionError_) return;
    if (hardware_.automaticScheduling) {
        installProcessListListener();
        syncActivityListeners(processes);
        startSyncTimer();
    }
    // Set last: until then `refresh` returns at once, so nothing can refresh a half-built
    // pipeline.
    isRunning_ = true;
}

void AudioSessionPipeline::stop() {
    const auto keepAlive = shared_from_this();
    // Cleared first, so a refresh triggered while the steps below run does nothing.
    isRunning_ = false;
    // Must precede the teardown and the emptying of `apps`, from which it reads the rows.
    persistAllApps();
    stopFollowing();
    teardownAllSessions();
    apps.set({});
    failures_.clear();
    residualRetryAfter_.reset();
}

void AudioSessionPipeline::buildInitialSessions(const std::vector<std::uint32_t>& processes) {
    Rows rows;
    for (const auto& group : discoverSessionGroups(processes)) {
        if (hasPermissionError_) break;
        // A group that yields no row is left out, and the rest are still built.
        if (auto row = startSession(group)) rows.push_back(std::move(row));
    }
    // Everything built so far is gone already; nothing half-built is published.
    if (hasPermissionError_) return;
    apps.set(assignDisplaySuffixes(std::move(rows)));
    ensureResidualSession(processes);
    // The callback is copied before the call, so it may replace or clear `onSyncCompleted` while
    // it runs. The same form is used for the other callbacks.
    if (auto callback = onSyncCompleted) callback();
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::info,
        .subsystem = "audio",
        .event = "pipeline_built",
        .message = "Built initial mixer pipeline.",
        .metadata = {{"app_count", decimal(apps().size())}},
    });
}

PropertyListenerCancel AudioSessionPipeline::listenForRefresh(platform::AudioObjectID object, std::uint32_t selector) {
    // The listener holds a weak reference, so a registration doesn't keep the pipeline alive, and
    // a late notification after its end does nothing.
    std::weak_ptr<AudioSessionPipeline> weak = weak_from_this();
    return addPropertyListener(hardware_.listeners, mainQueue_, object, platform::globalAddress(selector),
                               [weak](std::span<const platform::AudioPropertyAddress>) {
                                   if (auto self = weak.lock()) self->refresh();
                               });
}

void AudioSessionPipeline::installProcessListListener() {
    processListenerRemoval_ = listenForRefresh(platform::systemObject, selector::processes);
}

// Adjusts the registrations by difference: with listeners on 10 and 11 and processes 11 and 12,
// the one on 10 is removed, 12 gets one, and 11 is left untouched.
void AudioSessionPipeline::syncActivityListeners(const std::vector<std::uint32_t>& processes) {
    // As a set the list loses duplicates and allows a quick membership test for each registered
    // process.
    const std::set<std::uint32_t> present(processes.begin(), processes.end());
    for (auto entry = processActivityListeners_.begin(); entry != processActivityListeners_.end();) {
        if (present.contains(entry->first)) {
            ++entry;
            continue;
        }
        // The removal is moved out before its entry is erased, which would destroy it, and it runs
        // when the map and the iterator are already consistent.
        const auto removal = std::move(entry->second);
        entry = processActivityListeners_.erase(entry);
        removal();
    }
    for (const auto process : present) {
        // A registration that failed stores its do-nothing removal too, so the object is not tried
        // again until it goes and comes back.
        if (!processActivityListeners_.contains(process)) {
            processActivityListeners_.emplace(process, listenForRefresh(process, selector::processRunningOutput));
        }
    }
}

void AudioSessionPipeline::startSyncTimer() {
    // Cancelled before being replaced, so two timers don't drive refreshes side by side.
    if (syncTimer_) syncTimer_->cancel();
    std::weak_ptr<AudioSessionPipeline> weak = weak_from_this();
    // A cancelled timer never runs again, so a tick always belongs to the current timer.
    syncTimer_ = mainQueue_.every(refreshInterval, [weak] {
        if (const auto self = weak.lock()) self->refresh();
    });
}

void AudioSessionPipeline::stopFollowing() {
    if (syncTimer_) syncTimer_->cancel();
    syncTimer_.reset();
    // The member is emptied before the removal runs, so each registration is removed once even if
    // this is called again. The activity listeners below follow the same pattern.
    if (auto removal = std::exchange(processListenerRemoval_, nullptr)) removal();
    auto activityListeners = std::exchange(processActivityListeners_, {});
    for (const auto& [process, removal] : activityListeners) removal();
}

// One pass over the system: check the permission, discover the groups, match them to the existing
// rows, then add the new groups. Matched rows are repaired if needed, unmatched ones are kept for
// the grace period or retired. The new list is published once near the end, after which idle
// sessions and the residual session are brought up to date.
void AudioSessionPipeline::refresh() {
    if (!isRunning_ || hasPermissionError_) return;
    const auto keepAlive = shared_from_this();
    // A single time for the whole pass, so all rows are judged against the same moment.
    const platform::WallTime now = hardware_.now();
    if (checkPermissionIfDue(now)) return;
    const auto processes = hardware_.processIDs();
    // Done before the groups are worked through, so a process that appeared since the last pass is
    // already being listened to when its row is built.
    if (hardware_.automaticScheduling) syncActivityListeners(processes);

    const auto groups = discoverSessionGroups(processes);
    // The group order of the discovery tells where each key's group is; a group that finds its row
    // is no longer pending.
    std::vector<bool> pending(groups.size(), true);

    Rows kept;
    // A copy: a missing permission empties `apps` while this loop walks the rows.
    const Rows rows = apps();
    for (const auto& row : rows) {
        // The pending test gives a group to one row at most.
        if (const auto found = groupOrder_.position(row->canonicalBundleID); found && pending[*found]) {
            const MixerSessionGroup& group = groups[*found];
            pending[*found] = false;
            const auto rowBinding = binding(*row);
            // A row is left alone when it has a session and a tap, its group still matches the
            // processes the tap was made for, and the session renders. A session without active
            // outputs isn't expected to render; it is left for `restartIdleSessions`.
            const bool sound = rowBinding->session &&
                               (rowBinding->session->isRendering() || row->activeOutputDeviceIDs().empty()) &&
                               rowBinding->tapID != 0 && group.hasProcessObjectIDs(rowBinding->sourceProcessObjectIDs);
            if (!sound) {
                try {
                    rebuildSession(*row, group, *rowBinding);
                } catch (const std::exception& error) {
                    recordFailure(error, *row, "session_refresh_failed");
                    // The rows have been emptied by then, so going on would publish them again
                    // without their sessions.
                    if (hasPermissionError_) return;
                    // After any other failure the row stays visible with its activity marks
                    // unchanged. If it is still unsound at the next pass, the rebuild is tried
                    // again.
                    kept.push_back(row);
                    continue;
                }
            }
            if (group.isOutputting()) {
                row->markActive(now);
            } else if (row->isCurrentlyOutputting()) {
                // Reached once per silence, since the mark clears the flag tested above. A row
                // whose group is still present isn't retired here, however long it is silent.
                row->markInactive(retentionPolicy_.graceInterval);
            }
            kept.push_back(row);
            continue;
        }

        const DiagnosticsMetadata identity{{"app", rowName(*row)}, {"bundle_id", row->bundleID}};
        // Logged at the change alone: the mark below clears this flag, so later passes of the same
        // grace period stay quiet.
        if (row->isCurrentlyOutputting()) {
            DiagnosticsLogger::log({
                .severity = DiagnosticsSeverity::info,
                .subsystem = "audio",
                .event = "session_became_inactive",
                .message = "Retaining inactive mixer channel during grace period.",
                .metadata = identity,
            });
        }
        row->markInactive(retentionPolicy_.graceInterval);
        // With the last activity at 100 s and a grace of 30 s, the row is kept at 129 s and
        // retired at 130 s. A grace of 0 retires it in the first pass that misses its group.
        if (now < row->retentionExpiry().value()) {
            kept.push_back(row);
            continue;
        }
        // Comes before the erasure below, while the binding still holds the row's session and tap.
        retireSession(*row);
        bindings_.erase(row->canonicalBundleID);
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::debug,
            .subsystem = "audio",
            .event = "session_expired",
            .message = "Removed retained mixer channel after grace period.",
            .metadata = identity,
        });
    }

    // New groups, by key in byte order.
    std::vector<const MixerSessionGroup*> added;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (pending[i]) added.push_back(&groups[i]);
    }
    // The pointers are sorted, not the groups, because `groupOrder_` positions refer to the order
    // of `groups`.
    std::sort(added.begin(), added.end(), [](const auto* a, const auto* b) { return a->bundleID < b->bundleID; });
    for (const MixerSessionGroup* group : added) {
        // The group before this one may have revealed the missing permission; the test after the
        // loop covers the last group.
        if (hasPermissionError_) return;
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::debug,
            .subsystem = "audio",
            .event = "session_added",
            .message = "Adding new mixer session.",
            .metadata = {{"bundle_id", group->bundleID}},
        });
        if (auto row = startSession(*group)) kept.push_back(std::move(row));
    }
    if (hasPermissionError_) return;

    // A failure is forgotten once its group is gone, so a returning application starts afresh. The
    // residual key belongs to no group and is exempt, or its failure would be dropped at each
    // pass.
    std::erase_if(failures_, [this](const auto& failure) {
        return failure.first != residualKey && !groupOrder_.position(failure.first);
    });
    // The rows published last, none added or gone, are in display order with their suffixes.
    if (kept != apps()) kept = assignDisplaySuffixes(std::move(kept));
    // Published before the two steps below, since `restartIdleSessions` walks the published rows
    // and has to see those just added.
    apps.set(std::move(kept));
    restartIdleSessions();
    ensureResidualSession(processes);
    if (auto callback = onSyncCompleted) callback();
}

void AudioSessionPipeline::restartIdleSessions() {
    // Works on a copy, as assigning outputs notifies observers and dropping a session may alter
    // the published rows.
    const Rows rows = apps();
    for (const auto& row : rows) {
        if (!row->activeOutputDeviceIDs().empty()) continue;
        const auto session = this->session(*row);
        if (!session) continue;
        const auto outputs = deviceManager_->resolveOutputDeviceIDs(row->selectedOutputDeviceIDs());
        // No device is available yet; the row stays idle and is looked at again in the next
        // refresh.
        if (outputs.empty()) continue;
        try {
            session->updateOutputs(outputs, syncDelays(outputs));
            // Assigned after the update has succeeded, so the row doesn't list outputs its session
            // failed to take.
            row->activeOutputDeviceIDs.set(outputs);
        } catch (const std::exception&) {
            // One failing session doesn't end the loop; the remaining rows still get their turn.
            dropDeadSession(session, *row);
        }
    }
}

void AudioSessionPipeline::persistAllApps() {
    const Rows rows = apps();
    for (const auto& row : rows) saveNow(*preferencesStore_, *row);
}

void AudioSessionPipeline::teardownAllSessions() {
    // The map is emptied before the releases, so a lookup made during them doesn't find a binding
    // that is being taken down.
    const auto bindings = std::exchange(bindings_, {});
    for (const auto& [key, binding] : bindings) release(*binding);
    teardownResidualSession();
}

std::vector<MixerSessionGroup> AudioSessionPipeline::discoverSessionGroups(
    const std::vector<std::uint32_t>& processes) {
    // A copy, so that the pinned keys are collected anew from the preferences at each discovery
    // and the template stays unchanged.
    ProcessDiscovery discovery = application_;
    discovery.pinnedKeys.clear();
    for (const auto& [key, state] : preferencesStore_->envelope.states) {
        if (state.isPinned) discovery.pinnedKeys.insert(key);
    }
    // Also refills `groupOrder_`, whose positions index the returned vector. They hold until the
    // next discovery, so a caller must not mix them with an older result.
    return discovery.discoverSessionGroups(hardware_, processes, &groupOrder_, &attribution_);
}

// Asks about one process only: the first that isn't this application's own. With the list own, 57,
// 58 it probes 57 and returns that answer. Empty means undecided, either because there was nothing
// to probe or because the status said neither yes nor no.
std::optional<bool> AudioSessionPipeline::probePermission() {
    for (const auto process : hardware_.processIDs()) {
        // A pid that could not be read (0) is not this application's either.
        if (hardware_.pid(process) == application_.ownPID) continue;
        const platform::OSStatus status = hardware_.probeProcess(process, *tapCleanup_);
        if (status == platform::status::ok) return true;
        if (status == platform::status::permissionDenied) return false;
        return std::nullopt;
    }
    return std::nullopt;
}

// One live tap is enough, as the permission belongs to the application and not to a tap.
// Application rows are searched first, then the residual tap. Without a tap nothing is probed and
// the time of the last probe stays as it was.
bool AudioSessionPipeline::checkPermissionIfDue(platform::WallTime now) {
    std::uint32_t tap = 0;
    for (const auto& [key, binding] : bindings_) {
        if (binding->tapID != 0) {
            tap = binding->tapID;
            break;
        }
    }
    if (tap == 0 && residualBinding_) tap = residualBinding_->tapID;
    if (tap == 0) return false;
    if (lastPermissionProbe_ && now - *lastPermissionProbe_ < std::chrono::duration<double>(permissionProbeInterval)) {
        return false;
    }
    // Noted before the probe and whatever its result, so an unclear status also waits for the full
    // interval.
    lastPermissionProbe_ = now;
    if (hardware_.probeTap(tap) != platform::status::permissionDenied) return false;
    handlePermissionMissing();
    return true;
}

void AudioSessionPipeline::handlePermissionMissing() {
    // Several failures of one pass may lead here; this makes them one log entry, one teardown and
    // one callback.
    if (hasPermissionError_) return;
    const auto keepAlive = shared_from_this();
    // Raised before the teardown, so a refresh triggered by it returns at once.
    hasPermissionError_ = true;
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::warning,
        .subsystem = "permissions",
        .event = "audio_capture_permission_missing",
        .message = "System Audio Recording permission is missing; sessions torn down.",
        .metadata = {},
    });
    teardownAllSessions();
    apps.set({});
    // Called last, when sessions and rows are gone, so the receiver sees the final state and may
    // call back into the pipeline.
    if (auto callback = onPermissionRequired) callback();
}

void AudioSessionPipeline::invalidateForServiceRestart() {
    // Both clean-ups are told to abandon their work before the bindings are examined, so that a
    // live tap handed over further down isn't among what is given up.
    tapCleanup_->abandonAll();
    PendingAudioSessionCleanup::shared().abandonAll();
    const auto forget = [this](SessionBinding& binding) {
        // The abandoned session stays attached: it holds nothing Core Audio still knows.
        if (binding.session) binding.session->abandon();
        // The restart is heard some time after it happened: a tap made since then is live on the
        // new service, and muted, so left behind it would silence its processes. Such a tap still
        // answers with the UID it was made with; any other ID may now name another object, so
        // only its UID is read.
        if (binding.tapID != 0 && !binding.tapUID.empty() && hardware_.tapUID(binding.tapID) == binding.tapUID) {
            tapCleanup_->destroy(binding.tapID);
        }
        // Leaves the binding in place but without a tap, which `refresh` takes as unsound and
        // rebuilds.
        binding.clearTap();
    };
    for (const auto& [key, binding] : bindings_) forget(*binding);
    if (residualBinding_) forget(*residualBinding_);
}

// Puts rows in display order and numbers equal names. Rows "Music" (pid 30), "music" (5) and
// "Music" (10) form one run; the exact name "Music" holds places 0 and 2, so its rows swap by pid
// to give "Music" (10), "music" (5), "Music" (30). The suffixes become none, none and " (2)", as
// counting goes by exact name.
AudioSessionPipeline::Rows AudioSessionPipeline::assignDisplaySuffixes(Rows rows) {
    // Rows compare by name ignoring case. Ordering rows of exactly equal names by pid inside the
    // comparison would not be a strict weak ordering once names differing only in case are
    // involved, so the pid order is applied afterwards: within a run of names equal ignoring case,
    // the rows of each exact name are put in pid order into the places that name holds.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return platform::compareLocalizedCaseInsensitive(a->baseName, b->baseName) < 0;
    });
    for (auto run = rows.begin(); run != rows.end();) {
        const auto runEnd = std::find_if(run, rows.end(), [&run](const auto& row) {
            return platform::compareLocalizedCaseInsensitive(row->baseName, (*run)->baseName) != 0;
        });
        std::map<std::string, std::vector<std::size_t>> places;  // by exact name, ascending
        // Positions are counted from the start of all rows, not of the run, because they index
        // `rows` directly below.
        for (auto it = run; it != runEnd; ++it) places[(*it)->baseName].push_back(std::size_t(it - rows.begin()));
        for (const auto& [name, indices] : places) {
            Rows sameName;
            // The rows are copied out first; writing sorted rows straight into their places would
            // overwrite some not yet moved.
            for (const auto index : indices) sameName.push_back(rows[index]);
            std::stable_sort(sameName.begin(), sameName.end(), [](const auto& a, const auto& b) { return a->pid < b->pid; });
            for (std::size_t i = 0; i < indices.size(); ++i) rows[indices[i]] = sameName[i];
        }
        run = runEnd;
    }

    // One assignment per row: the first row of a name has no suffix, the n-th further one " (n)".
    std::map<std::string, int> seen;
    for (const auto& row : rows) {
        const int n = ++seen[row->baseName];
        // Assigned for rows without a suffix too, which clears an old " (2)" once the row before
        // it has gone.
        row->displaySuffix.set(n >= 2 ? " (" + decimal(n) + ")" : "");
    }
    return rows;
}

}  // namespace harlune
