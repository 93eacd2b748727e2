/*
 * Plays one tap to a list of output devices through a private aggregate device, whose IOProc hands
 * its buffers to the render. build() makes the aggregate, the history, the routing snapshot and
 * the IOProc, and teardown() takes them away; a change of outputs or of format is a teardown
 * followed by a build. The render asks for a rebuild through flags that the maintenance tick
 * reads. When a release is refused, the session stays in the pending registry and tries teardown()
 * again on the main queue, and build() refuses to run until the old aggregate and IOProc are gone.
 */
#include "audio/AppAudioSession.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <utility>

#include "audio/AudioMixerError.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/hal/CleanupRetry.h"
#include "audio/hal/Decimal.h"
#include "audio/hal/SanitizedIdentifier.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "platform/foundation/Uuid.h"

namespace harlune {

using platform::AudioObjectID;
using platform::OSStatus;
namespace status = platform::status;

namespace {

// Stands in where this code itself refuses a step and has no status from the audio system to pass
// on.
constexpr OSStatus localFailure = -1;

// The buffers of a list as the audio system lays it out: a count, then that many buffers.
std::span<const RenderBuffer> inputBuffers(const platform::AudioBufferList* list) noexcept {
    // A missing list becomes an empty span, so the render never has to deal with a null list.
    if (!list) return {};
    return {list->buffers, list->bufferCount};
}

std::span<RenderBuffer> outputBuffers(platform::AudioBufferList* list) noexcept {
    if (!list) return {};
    return {list->buffers, list->bufferCount};
}

// `callbackRetained` tells whether the IOProc may still be called after the failure, in which case
// the session is kept alive for it.
void logCleanupFailure(const char* operation, OSStatus status, AudioObjectID device, bool callbackRetained) {
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::error,
        .subsystem = "audio",
        .event = "session_cleanup_failed",
        .message = "Core Audio session cleanup failed.",
        .metadata = {{"operation", operation},
                     {"status", decimal(status)},
                     {"device_id", decimal(device)},
                     {"callback_retained", callbackRetained ? "true" : "false"}},
    });
}

}  // namespace

// `clientData` is the bare session pointer that installIOProc() registers; ioProcClientData_ holds
// the matching reference for as long as the IOProc may run. An exception could not leave this
// function: noexcept would end the process.
OSStatus appAudioSessionIOProc(AudioObjectID, const platform::AudioBufferList* input,
                               platform::AudioBufferList* output, void* clientData) noexcept {
    auto* session = static_cast<AppAudioSession*>(clientData);
    if (!session) return status::ok;
    session->render_.render(inputBuffers(input), outputBuffers(output));
    return status::ok;
}

std::shared_ptr<AppAudioSession> AppAudioSession::create(TapInfo tap, std::shared_ptr<RealtimeAudioParameters> parameters,
                                                         std::shared_ptr<MasterAudioParameters> master,
                                                         AudioSessionHardware hardware, platform::Executor& mainQueue,
                                                         std::shared_ptr<SessionMaintenanceTicker> maintenance) {
    // A session must be owned by a shared_ptr from the start, because starting, tearing down and
    // registering callbacks take shared or weak references to it.
    return std::shared_ptr<AppAudioSession>(new AppAudioSession(std::move(tap), std::move(parameters), std::move(master),
                                                                std::move(hardware), mainQueue,
                                                                std::move(maintenance)));
}

AppAudioSession::AppAudioSession(TapInfo tap, std::shared_ptr<RealtimeAudioParameters> parameters,
                                 std::shared_ptr<MasterAudioParameters> master, AudioSessionHardware hardware,
                                 platform::Executor& mainQueue, std::shared_ptr<SessionMaintenanceTicker> maintenance)
    : tap_(std::move(tap)),
      hardware_(std::move(hardware)),
      mainQueue_(mainQueue),
      maintenance_(std::move(maintenance)),
      render_(std::move(parameters), std::move(master)) {}

AppAudioSession::~AppAudioSession() {
    // Reached only once no IOProc refers to the session and it is not pending; what is left is an
    // aggregate without IOProc at most.
    cancelCleanupRetry();
    stopMaintenanceTimer();
    removeStreamConfigListeners();
    // Called directly and not through teardown(), whose shared_from_this() throws once the last
    // reference is gone.
    releaseCoreAudioResources();
}

// The IOProc alone is not enough: after a refused release it may still be installed while
// quiesce() has turned rendering off.
bool AppAudioSession::isRendering() const {
    return ioProcID_.has_value() && render_.renderingEnabled && render_.renderingEnabled->value();
}

// ---- Start and output changes ----

void AppAudioSession::start(const std::vector<AudioObjectID>& outputs, DeviceMap delays, DeviceMap volumes) {
    // A failed build tears down, which may drop the IOProc's reference to this session.
    const auto keepAlive = shared_from_this();
    if (tap_.tapID == platform::unknownObject || tap_.tapUID.empty()) throw AudioMixerError::tapUIDUnavailable();
    // Without outputs nothing is built, and the delays and volumes passed in are not stored.
    if (outputs.empty()) return;
    routing_.delayMilliseconds = std::move(delays);
    routing_.outputVolumes = std::move(volumes);
    build(outputs);  // which starts the first ramp at the current gain, so nothing fades in
}

// Moves the session to another list of outputs. If the new build fails, the old outputs and delays
// are built again and the error of the change is still thrown; if that fails too, the error names
// both causes.
void AppAudioSession::updateOutputs(const std::vector<AudioObjectID>& outputs, DeviceMap delays) {
    const auto keepAlive = shared_from_this();
    const std::vector<AudioObjectID> oldOutputs = currentOutputDeviceIDs_;
    DeviceMap oldDelays = std::exchange(routing_.delayMilliseconds, std::move(delays));

    // The order counts too: [A, B] against [B, A] is a rebuild, because the first device is the
    // aggregate's clock. An equal list needs new delays at most, which a fresh snapshot carries
    // without interrupting the sound.
    if (outputs == oldOutputs) {
        refreshRoutingSnapshot();
        return;
    }
    if (outputs.empty()) {
        if (!teardown()) throw AudioMixerError::resourceCleanupFailed();
        return;
    }
    if (!teardown()) {
        // Nothing was built for the new outputs, so the delays go back to those that belong to the
        // list still recorded in currentOutputDeviceIDs_.
        routing_.delayMilliseconds = std::move(oldDelays);
        throw AudioMixerError::resourceCleanupFailed();
    }
    try {
        build(outputs);
        return;
    } catch (const AudioMixerError& change) {
        // A failed build() has already tried to tear down. When that worked, this call finds
        // nothing left and returns true; when it was refused, this is one more try before the old
        // outputs are built.
        if (!teardown()) {
            throw AudioMixerError::routeRecoveryFailed(change.description(),
                                                       AudioMixerError::resourceCleanupFailed().description());
        }
        routing_.delayMilliseconds = std::move(oldDelays);
        // There was no earlier route to go back to, so the session stays silent and the caller
        // gets the error of the change.
        if (oldOutputs.empty()) throw;
        try {
            build(oldOutputs);
        } catch (const AudioMixerError& recovery) {
            throw AudioMixerError::routeRecoveryFailed(change.description(), recovery.description());
        }
        // The old outputs play again at this point, but the caller must still learn that the new
        // ones were not taken.
        throw;
    }
}

void AppAudioSession::setOutputVolumes(DeviceMap volumes) {
    routing_.setOutputVolumes(std::move(volumes));
}

void AppAudioSession::setDelayMilliseconds(DeviceMap delays) {
    // Stores the map without refreshing the snapshot, unlike updateOutputs().
    routing_.delayMilliseconds = std::move(delays);
}

void AppAudioSession::refreshRoutingSnapshot() {
    routing_.refreshRoutingSnapshot(aggregateDeviceID_, currentOutputDeviceIDs_, tapInputBufferIndex_,
                                    hardware_.outputChannelCounts);
}

// ---- Build ----

void AppAudioSession::build(const std::vector<AudioObjectID>& outputs) {
    // The ids held here are what teardown() needs to release the old objects; building over them
    // would lose track of an aggregate or IOProc that still exists.
    if (aggregateDeviceID_ != platform::unknownObject || ioProcID_) throw AudioMixerError::resourceCleanupFailed();
    ensureScratchCapacity(outputs);
    // Cleared while no IOProc exists to write them: a request left from the former build would
    // otherwise cause a needless rebuild at the next tick.
    render_.recoveryRequested.setValue(false);
    render_.oversizedFrameCount.setValue(0.0f);
    render_.setLastGain(currentGain(*render_.parameters, *render_.master));
    // Set before the steps below, since refreshRoutingSnapshot() and installListeners() read the
    // list from here. teardown() clears it again once the release succeeds.
    currentOutputDeviceIDs_ = outputs;
    try {
        // The order matters. The history takes its sample rate from the aggregate, the snapshot
        // needs the tap's buffer index that disableSubdeviceInputs() finds, and both must be ready
        // before the IOProc starts, because the first cycle may come at once.
        aggregateDeviceID_ = createAggregateDevice(outputs);
        disableSubdeviceInputs(outputs);
        prepareHistory();
        refreshRoutingSnapshot();
        installIOProc();
    } catch (...) {
        teardown();  // a release Core Audio refuses goes to the clean-up retries
        throw;
    }
    installListeners();
    // An earlier recovery error stands until a build gets this far.
    recoveryError_.reset();
    startMaintenanceTimer();
}

// Sizes the scratch for four times the largest device buffer, or for the learned floor if that is
// higher: buffers of 512 and 1024 frames give 4096 unless the floor is above it.
void AppAudioSession::ensureScratchCapacity(const std::vector<AudioObjectID>& outputs) {
    std::uint64_t largestBuffer = 0;
    for (AudioObjectID device : outputs) largestBuffer = std::max<std::uint64_t>(largestBuffer, hardware_.bufferFrameSize(device));
    // The render raises it to its own minimum.
    const std::uint64_t frames = std::max<std::uint64_t>(largestBuffer * 4, std::uint64_t(minimumScratchFrames_));
    // Compared in 64 bits before the narrowing to int below, so a huge reported buffer size is
    // refused instead of wrapping to a small one.
    if (frames > std::uint64_t(maximumScratchFrames)) throw AudioMixerError::aggregateDeviceCreationFailed(localFailure);
    render_.ensureScratchCapacity(int(frames));
}

AudioObjectID AppAudioSession::createAggregateDevice(const std::vector<AudioObjectID>& outputs) {
    if (outputs.empty()) throw AudioMixerError::aggregateDeviceCreationFailed(localFailure);
    platform::AggregateDeviceDescription description{
        .name = "HarluneAggregate-" + sanitizedIdentifier(tap_.bundleID),
        .uid = std::string(aggregateUIDPrefix) + platform::Uuid::random().string(),
        .isPrivate = true,
        .taps = {{.uid = tap_.tapUID, .driftCompensation = tap_.driftCompensated}},
        .tapAutoStart = true,
    };
    for (AudioObjectID device : outputs) {
        // One device without a UID fails the whole build; the others do not start without it.
        std::optional<std::string> uid = hardware_.deviceUID(device);
        if (!uid) throw AudioMixerError::aggregateDeviceCreationFailed(localFailure);
        // Every device but the clock is resampled to it.
        description.subDevices.push_back({.uid = *uid, .driftCompensation = !description.subDevices.empty()});
    }
    // The first output is the clock. Its entry was made while the list was still empty, so it
    // alone has no drift compensation. The check at the top ensures that there is a first one.
    description.mainSubDevice = description.subDevices.front().uid;

    AudioObjectID device = platform::unknownObject;
    const OSStatus created = hardware_.createAggregate(description, &device);
    if (created != status::ok) throw AudioMixerError::aggregateDeviceCreationFailed(created);
    // Kept for abandon(), which compares it to tell whether the object ID still names this
    // aggregate. It is random for each build, so two builds for the same application are not
    // confused.
    aggregateUID_ = description.uid;
    return device;
}

int AppAudioSession::subdeviceInputStreamCount(const std::vector<AudioObjectID>& outputs) const {
    std::size_t count = 0;
    for (AudioObjectID device : outputs) count += hardware_.inputStreams(device).size();
    return int(count);
}

void AppAudioSession::disableSubdeviceInputs(const std::vector<AudioObjectID>& outputs) {
    // The aggregate lists its sub-devices' input streams before the tap's.
    tapInputBufferIndex_ = subdeviceInputStreamCount(outputs);
    if (tapInputBufferIndex_ == 0 || aggregateDeviceID_ == platform::unknownObject) return;
    const auto streams = hardware_.inputStreams(aggregateDeviceID_);
    // With sub-devices of 1 and 2 input streams the index is 3: streams 0 to 2 are switched off
    // and the tap's follows them. The minimum keeps the loop inside the list when the aggregate
    // reports fewer streams than its devices do.
    const std::size_t count = std::min(streams.size(), std::size_t(tapInputBufferIndex_));
    for (std::size_t i = 0; i < count; ++i) hardware_.disableInputStream(streams[i]);
}

void AppAudioSession::prepareHistory() {
    const double rate = hardware_.sampleRate(aggregateDeviceID_);
    // Only a finite rate above the limit is refused here; one that is not finite is handed to the
    // render's prepareHistory() as it is.
    if (std::isfinite(rate) && rate > maximumSampleRate) {
        throw AudioMixerError::aggregateDeviceCreationFailed(localFailure);
    }
    render_.prepareHistory(rate);
}

void AppAudioSession::installIOProc() {
    if (!render_.renderingEnabled) throw AudioMixerError::ioProc(status::unspecified);
    platform::AudioDeviceIOProcID id = 0;
    const OSStatus created = hardware_.createIOProc(aggregateDeviceID_, &appAudioSessionIOProc, this, &id);
    if (created != status::ok) throw AudioMixerError::ioProc(created);
    // A success without an id counts as a failure, since later calls would have nothing to stop or
    // destroy.
    if (id == 0) throw AudioMixerError::ioProc(localFailure);
    // The id and the reference are stored before the start, so that after a failed start
    // teardown() can still destroy the IOProc and the session outlives any late call. The
    // reference makes the session own itself: it is not destroyed until
    // releaseCoreAudioResources() or abandon() drops it.
    ioProcID_ = id;
    ioProcClientData_ = shared_from_this();
    // Turned on before the device starts, so that the first cycle already renders.
    render_.renderingEnabled->setValue(true);
    const OSStatus started = hardware_.start(aggregateDeviceID_, id);
    if (started != status::ok) throw AudioMixerError::ioProc(started);
}

void AppAudioSession::installListeners() {
    // Drops the listeners of an earlier call, so that a change is not handled twice.
    removeStreamConfigListeners();
    if (aggregateDeviceID_ == platform::unknownObject) return;
    // The handlers hold the session weakly and keep it alive while they run.
    const auto on = [weak = weak_from_this()](void (AppAudioSession::*step)()) {
        return [weak, step](std::span<const platform::AudioPropertyAddress>) {
            if (const auto self = weak.lock()) (self.get()->*step)();
        };
    };
    // A change of the output streams needs a new snapshot only, a change of the input streams also
    // moves the tap's buffer index, and a change of sample rate or buffer size needs a full
    // rebuild.
    auto& removals = streamConfigListenerRemovals_;
    removals.push_back(hardware_.addStreamListener(aggregateDeviceID_, platform::scope::output,
                                                   on(&AppAudioSession::refreshRoutingSnapshot)));
    std::vector<AudioObjectID> clocked{aggregateDeviceID_};
    clocked.insert(clocked.end(), currentOutputDeviceIDs_.begin(), currentOutputDeviceIDs_.end());
    // The outputs are watched as well as the aggregate. Two outputs make three devices with two
    // properties, so 6 format listeners, and 8 removals with the two stream listeners.
    for (AudioObjectID device : clocked) {
        for (std::uint32_t selector : {platform::selector::nominalSampleRate, platform::selector::bufferFrameSize}) {
            removals.push_back(hardware_.addFormatListener(device, selector, on(&AppAudioSession::recoverFromFormatChange)));
        }
    }
    removals.push_back(hardware_.addStreamListener(aggregateDeviceID_, platform::scope::input,
                                                   on(&AppAudioSession::inputStreamsChanged)));
}

// ---- Maintenance ----

void AppAudioSession::startMaintenanceTimer() {
    stopMaintenanceTimer();
    // Without automatic scheduling the session does not join the ticker, and maintenanceTick()
    // runs only when something else calls it.
    if (!hardware_.automaticScheduling) return;
    maintenanceTimer_ = maintenance_->join([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->maintenanceTick();
    });
}

void AppAudioSession::stopMaintenanceTimer() {
    maintenanceTimer_.cancel();
    maintenanceTimer_ = {};
}

void AppAudioSession::maintenanceTick() {
    render_.routingSnapshot.reclaimRetired();
    // The rebuild goes first because it makes a new snapshot anyway, which leaves nothing for the
    // refresh to do in this tick.
    if (render_.recoveryRequested.valueAcquiring()) {
        recoverFromFormatChange();
    } else if (routing_.topologyNeedsRefresh) {
        refreshRoutingSnapshot();
    }
}

void AppAudioSession::recoverFromFormatChange() {
    if (currentOutputDeviceIDs_.empty()) return;
    // A copy, because teardown() clears the member before build() needs the list.
    const std::vector<AudioObjectID> outputs = currentOutputDeviceIDs_;
    // The render writes the count before it raises the request: the request is read first.
    const bool requested = render_.recoveryRequested.valueAcquiring();
    const float oversized = requested ? render_.oversizedFrameCount.value() : 0.0f;
    // Cleared before the teardown, so a refused release does not make each following request read
    // as the same old one.
    render_.recoveryRequested.setValue(false);
    render_.oversizedFrameCount.setValue(0.0f);
    // After a refused release the scheduled retry only tears down and does not rebuild, so the
    // error stays readable until a later build succeeds.
    if (!teardown()) {
        recoveryError_ = "Could not release the previous audio format.";
        return;
    }
    try {
        // Inside the try, so that a cycle size beyond the limit is recorded as a failed recovery
        // like any other build error. Nothing is thrown to the ticker or listener that called.
        learnOversizedCycle(oversized);
        build(outputs);
    } catch (const std::exception& error) {
        recoveryError_ = "Could not rebuild audio after a format change.";
        DiagnosticsLogger::log({
            .severity = DiagnosticsSeverity::warning,
            .subsystem = "audio",
            .event = "format_recovery_failed",
            .message = "Audio format recovery failed.",
            .metadata = {{"error", error.what()}},
        });
    }
}

void AppAudioSession::learnOversizedCycle(float frames) {
    // Written this way round so that NaN returns here as well as zero, which means that no
    // oversized cycle was reported.
    if (!(frames > 0.0f)) return;
    // A cycle larger than any build may take refuses this recovery alone: the floor stays as it was,
    // so that a later build on sane buffers succeeds.
    if (frames > float(maximumScratchFrames)) throw AudioMixerError::aggregateDeviceCreationFailed(localFailure);
    // The floor only rises and outlasts rebuilds. If 5000 frames are learned, devices with
    // 512-frame buffers get a scratch of 5000 and not 2048, so the same cycle fits next time.
    minimumScratchFrames_ = std::max(minimumScratchFrames_, int(frames));
}

void AppAudioSession::inputStreamsChanged() {
    if (currentOutputDeviceIDs_.empty()) return;
    // When an output gains an input stream, the tap's buffer moves, say from index 2 to 3. The
    // snapshot must follow, or the render would take the device's own input for the tap.
    tapInputBufferIndex_ = subdeviceInputStreamCount(currentOutputDeviceIDs_);
    refreshRoutingSnapshot();
}

// ---- Teardown and clean-up ----

void AppAudioSession::quiesce() {
    // The timer and the listeners go before any release, so that neither can start a rebuild
    // halfway through it. The steps can be repeated, as retries do.
    stopMaintenanceTimer();
    if (render_.renderingEnabled) render_.renderingEnabled->setValue(false);  // from the next cycle: silence
    removeStreamConfigListeners();
}

// Returns true when nothing is left in the audio system, also when nothing was built. On false the
// aggregate, the output list and the snapshot are kept, and a retry is scheduled.
bool AppAudioSession::teardown() {
    // Dropping the IOProc's reference or leaving the registry may release the last other one.
    const auto keepAlive = shared_from_this();
    quiesce();
    if (!releaseCoreAudioResources()) {
        // Rendering is off, so the snapshot may stay published while the IOProc may still run.
        scheduleCleanupRetry();
        return false;
    }
    cancelCleanupRetry();
    currentOutputDeviceIDs_.clear();
    releaseRouting();
    PendingAudioSessionCleanup::shared().remove(this);
    return true;
}

// Lets go of a session whose audio objects went with the service that held them: the ids are
// forgotten without a call to release them.
void AppAudioSession::abandon() {
    const auto keepAlive = shared_from_this();
    // The id alone proves nothing, since a new service may give the same number to another object;
    // the UID must match too. A device without a UID counts as gone.
    if (aggregateDeviceID_ != platform::unknownObject && hardware_.deviceUID(aggregateDeviceID_) == aggregateUID_) {
        teardown();  // built on the new service: its IOProc may run, so it is released, not forgotten
        return;
    }
    quiesce();
    cancelCleanupRetry();
    ioProcID_.reset();
    aggregateDeviceID_ = platform::unknownObject;
    ioProcClientData_.reset();
    currentOutputDeviceIDs_.clear();
    releaseRouting();
    PendingAudioSessionCleanup::shared().remove(this);
}

// Stops and destroys the IOProc, then destroys the aggregate. Each step is tried even when the one
// before it failed, because the last one alone can end the callback: if destroying the IOProc is
// refused but the aggregate goes, the result is true.
bool AppAudioSession::releaseCoreAudioResources() {
    const AudioObjectID aggregate = aggregateDeviceID_;
    OSStatus stopped = status::ok;
    OSStatus ioProcDestroyed = status::ok;
    if (ioProcID_) {
        if (aggregate != platform::unknownObject) stopped = hardware_.stop(aggregate, *ioProcID_);
        ioProcDestroyed = hardware_.destroyIOProc(aggregate, *ioProcID_);
    }
    const OSStatus aggregateDestroyed =
        aggregate != platform::unknownObject ? hardware_.destroyAggregate(aggregate) : status::ok;

    const bool ioProcGone = isReleasedStatus(ioProcDestroyed);
    const bool aggregateGone = isReleasedStatus(aggregateDestroyed);
    // Destroying the aggregate also removes its IOProcs.
    const bool callbackRetained = !ioProcGone && !aggregateGone;
    if (!isReleasedStatus(stopped)) logCleanupFailure("stop", stopped, aggregate, callbackRetained);
    if (!ioProcGone) logCleanupFailure("destroy_ioproc", ioProcDestroyed, aggregate, callbackRetained);
    if (!aggregateGone) logCleanupFailure("destroy_aggregate", aggregateDestroyed, aggregate, callbackRetained);

    // If the IOProc went but the aggregate did not, its id and the reference are dropped here and
    // false is returned below; the next try then has the aggregate alone to destroy.
    if (!callbackRetained) {
        ioProcID_.reset();
        ioProcClientData_.reset();
    }
    if (!aggregateGone) return false;
    aggregateDeviceID_ = platform::unknownObject;
    return true;
}

void AppAudioSession::removeStreamConfigListeners() {
    // The member is emptied before the removals run, so none of them can be run a second time.
    for (const auto& cancel : std::exchange(streamConfigListenerRemovals_, {})) cancel();
}

void AppAudioSession::scheduleCleanupRetry() {
    // The registry's reference keeps the session alive until the retry, since the timer below
    // holds it weakly.
    PendingAudioSessionCleanup::shared().insert(shared_from_this());
    // One retry at a time: further failures meanwhile join the one already scheduled.
    if (cleanupRetry_) return;
    cleanupRetry_ = mainQueue_.after(
        nextCleanupRetryDelay(cleanupRetryAttempt_), [weak = weak_from_this(), generation = cleanupRetryGeneration_] {
            const auto self = weak.lock();
            if (!self || self->cleanupRetryGeneration_ != generation) return;
            // Emptied before the call, so that a teardown refused again can schedule the next
            // retry.
            self->cleanupRetry_.reset();
            self->teardown();
        });
}

void AppAudioSession::cancelCleanupRetry() {
    if (cleanupRetry_) cleanupRetry_->cancel();
    cleanupRetry_.reset();
    cleanupRetryAttempt_ = 0;
    // A retry callback that is already on its way when it is cancelled finds another generation
    // and does nothing.
    ++cleanupRetryGeneration_;
}

// Call this only when no IOProc can run any more: it lifts the render's hold on the snapshot,
// after which reclaimRetired() may free what a running render would still read. The store comes
// first, because it retires the snapshot to be freed.
void AppAudioSession::releaseRouting() {
    auto& snapshot = render_.routingSnapshot;
    snapshot.store(nullptr);
    snapshot.releaseHazard();
    snapshot.reclaimRetired();
    routing_.currentSnapshot.reset();
    routing_.outputGainRamps.clear();
    routing_.outputDelayTransitions.clear();
}

}  // namespace harlune
