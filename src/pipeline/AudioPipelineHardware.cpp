/*
 * Binds the pipeline's record of operations to the real audio system, workspace and clock. Each
 * operation is a small lambda over references, so copies of the record share the same system.
 * Failed property reads become neutral values, while a failed tap creation becomes an exception
 * whose kind tells a missing permission from other failures. The completeness check lets the
 * pipeline refuse a partly filled record before it calls anything, and the orphan clean-up removes
 * aggregate devices before new sessions are built.
 */
#include "pipeline/AudioPipelineHardware.h"

#include <utility>

#include "audio/AudioMixerError.h"
#include "audio/hal/Decimal.h"
#include "audio/hal/ProcessTapHelpers.h"
#include "audio/hal/PropertyReaders.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/OutputDeviceManager.h"
#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "platform/coreaudio/AudioSystem.h"

namespace harlune {

namespace {

namespace selector = platform::selector;
namespace scope = platform::scope;
using platform::AudioObjectID;
using platform::OSStatus;

// The failure stays visible as an empty optional, so each caller picks its own neutral value: 0
// for a pid, false for activity.
std::optional<std::uint32_t> readProcessUInt32(platform::AudioSystem& audio, AudioObjectID process,
                                               std::uint32_t property) {
    return readUInt32Property(audio, process, property, scope::global, platform::mainElement);
}

// The tap helper's answer as the pipeline sees it.
AudioPipelineHardware::Tap tapOrThrow(OSStatus status, AudioObjectID tap, const std::optional<std::string>& uid) {
    // Tested ahead of the general failure, since this status is also not ok and would otherwise be
    // reported as an ordinary creation failure.
    if (status == platform::status::permissionDenied) throw AudioMixerError::permissionDenied();
    if (status != platform::status::ok) throw AudioMixerError::tapCreationFailed(status);
    // A tap whose UID can't be read is still returned, with an empty UID. The pipeline can then
    // use it, but can't recognise it by UID after a restart of the audio service.
    return {.id = tap, .uid = uid.value_or("")};
}

}  // namespace

AudioPipelineHardware AudioPipelineHardware::live(platform::AudioSystem& audio, const platform::Workspace& workspace,
                                                  platform::Executor& mainQueue, const platform::WallClock& clock) {
    return {
        .processIDs = [&audio] {
            return readUInt32ArrayProperty(audio, platform::systemObject, selector::processes, scope::global,
                                           platform::mainElement);
        },
        .pid = [&audio](std::uint32_t process) {
            return std::int32_t(readProcessUInt32(audio, process, selector::processPID).value_or(0));
        },
        .bundleID = [&audio](std::uint32_t process) {
            return readStringProperty(audio, process, selector::processBundleID, scope::global, platform::mainElement)
                .value_or("");
        },
        .isOutputting = [&audio](std::uint32_t process) {
            return readProcessUInt32(audio, process, selector::processRunningOutput).value_or(0) != 0;
        },
        .runningApplications = [&workspace] { return workspace.runningApplications(); },
        .responsiblePID = [&audio](std::int32_t pid) { return audio.responsiblePID(pid); },
        .createTap = [&audio](const std::vector<std::uint32_t>& processes, const std::string& name) {
            // Both results are out parameters of the helper; they are judged together with its
            // status in `tapOrThrow`, so an ID is not handed on after a failure.
            AudioObjectID tap = 0;
            std::optional<std::string> uid;
            const OSStatus status = createMixdownTap(audio, processes, name, true, &tap, &uid);
            return tapOrThrow(status, tap, uid);
        },
        .createResidualTap = [&audio](const std::vector<std::uint32_t>& excluded, const std::string& name) {
            AudioObjectID tap = 0;
            std::optional<std::string> uid;
            // Differs from the tap above in its direction: the list names the processes left out,
            // and the capture is bound to the virtual device's UID.
            const OSStatus status =
                createGlobalExcludingTap(audio, excluded, virtual_device_driver::deviceUID, 0, name, true, &tap, &uid);
            return tapOrThrow(status, tap, uid);
        },
        .updateExclusions = [&audio](std::uint32_t tap, const std::vector<std::uint32_t>& excluded) {
            // The status goes back unchanged, unlike in the creations above, so the caller decides
            // what a failed update means.
            return setTapProcesses(audio, tap, excluded);
        },
        .tapUID = [&audio](std::uint32_t tap) { return copyTapUID(audio, tap); },
        .probeTap = [&audio](std::uint32_t tap) { return reapplyTapDescription(audio, tap); },
        .probeProcess = [&audio](std::uint32_t process, ProcessTapCleanup& cleanup) {
            return probeTapPermission(audio, process, cleanup);
        },
        .session = AudioSessionHardware::live(audio, mainQueue),
        .now = [&clock] { return clock.now(); },
        .automaticScheduling = true,
        .destroyOrphans = [&audio] { clearOrphanAggregates(audio); },
        .listeners = AudioPropertyListenerAPI::live(audio),
    };
}

// Reports one name at a time, in the order of the table. An operation added to the record needs a
// row here, or its absence shows up as a `std::bad_function_call` at the first use instead of at
// construction.
const char* AudioPipelineHardware::missingOperation() const {
    const std::pair<bool, const char*> operations[] = {
        {bool(processIDs), "processIDs"},
        {bool(pid), "pid"},
        {bool(bundleID), "bundleID"},
        {bool(isOutputting), "isOutputting"},
        {bool(runningApplications), "runningApplications"},
        {bool(responsiblePID), "responsiblePID"},
        {bool(createTap), "createTap"},
        {bool(createResidualTap), "createResidualTap"},
        {bool(updateExclusions), "updateExclusions"},
        {bool(tapUID), "tapUID"},
        {bool(probeTap), "probeTap"},
        {bool(probeProcess), "probeProcess"},
        {bool(now), "now"},
        {bool(destroyOrphans), "destroyOrphans"},
        {bool(listeners.add), "listeners.add"},
        {bool(listeners.remove), "listeners.remove"},
    };
    for (const auto& [present, name] : operations) {
        if (!present) return name;
    }
    // The session's operations are examined after the record's own are all present; its answer,
    // null included, is the final one.
    return session.missingOperation();
}

void clearOrphanAggregates(platform::AudioSystem& audio) {
    int destroyed = 0;
    // The list is read once before the loop, so destroying devices doesn't disturb the iteration.
    for (auto device :
         readUInt32ArrayProperty(audio, platform::systemObject, selector::devices, scope::global, platform::mainElement)) {
        const auto uid = readDeviceUID(audio, device);
        // The mark is accepted at any position of the UID, not just at its start. This matches
        // aggregates of live sessions too, so it must run while the pipeline has none.
        if (!uid || uid->find(OutputDeviceManager::aggregateUIDMark) == std::string::npos) continue;
        // A refusal is left out of the count and doesn't stop the loop. With three matches of
        // which one refuses, the log says 2.
        if (audio.destroyAggregateDevice(device) == platform::status::ok) ++destroyed;
    }
    if (destroyed == 0) return;
    DiagnosticsLogger::log({
        .severity = DiagnosticsSeverity::info,
        .subsystem = "audio",
        .event = "orphan_aggregates_cleared",
        .message = "Cleared orphan aggregate devices left from a previous run.",
        .metadata = {{"count", decimal(destroyed)}},
    });
}

}  // namespace harlune
