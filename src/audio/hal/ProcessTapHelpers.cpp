/*
 * Builds tap descriptions, hands them to the audio system and edits the descriptions of existing
 * taps. Both public creators check their arguments and then share createTap, which alone sets the
 * name and mute behaviour and fills the out-parameters. The editing helpers read the current
 * description first and give up with the read's status if that fails. The permission probe chains
 * these steps: it creates a tap, reapplies its description and gives the tap up for destruction.
 */
#include "audio/hal/ProcessTapHelpers.h"

#include <vector>

#include "audio/ProcessTapCleanup.h"
#include "audio/hal/PropertyReaders.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/TapDescription.h"

namespace harlune {

using platform::AudioObjectID;
using platform::OSStatus;
using platform::TapDescription;
using platform::TapMuteBehavior;

namespace {

std::vector<AudioObjectID> listOf(std::span<const AudioObjectID> processes) {
    return {processes.begin(), processes.end()};
}

// Names the description, sets its mute behaviour, creates the tap and stores its ID and UID.
OSStatus createTap(platform::AudioSystem& system, TapDescription description, const std::string& name, bool muted,
                   AudioObjectID* outTap, std::optional<std::string>* outUID) {
    description.name = name;
    description.muteBehavior = muted ? TapMuteBehavior::muted : TapMuteBehavior::unmuted;
    // The ID lands in a local first, so a failed creation leaves the caller's variable as it was.
    AudioObjectID tap = platform::unknownObject;
    const OSStatus status = system.createProcessTap(description, &tap);
    if (status != platform::status::ok) return status;
    *outTap = tap;
    // Failing to read the UID does not fail the creation: the tap exists, so the caller gets its
    // ID, an empty UID and a success status.
    if (outUID) *outUID = copyTapUID(system, tap);
    return status;
}

}  // namespace

OSStatus createMixdownTap(platform::AudioSystem& system, std::span<const AudioObjectID> processes,
                          const std::string& name, bool muted, AudioObjectID* outTap,
                          std::optional<std::string>* outUID) {
    // Checked before the list, so a call with neither an out-pointer nor processes answers '!obj',
    // not 'nope'.
    if (!outTap) return platform::status::badObject;
    if (processes.empty()) return platform::status::illegalOperation;
    // Exclusive off: the list names the processes to include.
    return createTap(system, TapDescription::stereoMixdown(listOf(processes)), name, muted, outTap, outUID);
}

OSStatus createGlobalExcludingTap(platform::AudioSystem& system, std::span<const AudioObjectID> excluded,
                                  const std::string& deviceUID, int streamIndex, const std::string& name, bool muted,
                                  AudioObjectID* outTap, std::optional<std::string>* outUID) {
    if (!outTap) return platform::status::badObject;
    // Stream 0 is valid, and an empty exclusion list is accepted too, unlike the empty list of a
    // mixdown tap: it simply leaves nothing out.
    if (streamIndex < 0 || deviceUID.empty()) return platform::status::illegalOperation;
    auto description = TapDescription::stereoGlobalExcluding(listOf(excluded));
    description.deviceUID = deviceUID;
    description.stream = streamIndex;
    description.mixdown = false;
    return createTap(system, std::move(description), name, muted, outTap, outUID);
}

std::optional<std::string> copyTapUID(platform::AudioSystem& system, AudioObjectID tap) {
    return readStringProperty(system, tap, platform::selector::tapUID, platform::scope::global,
                              platform::mainElement);
}

OSStatus setTapProcesses(platform::AudioSystem& system, AudioObjectID tap, std::span<const AudioObjectID> processes) {
    TapDescription description;
    // Starting from the tap's current description sends every field but the two set below back as
    // it was read.
    if (OSStatus read = system.getTapDescription(tap, &description); read != platform::status::ok) return read;
    description.processes = listOf(processes);
    // The flag decides how the list is read, so it is set together with it. On a tap whose list
    // named the processes to include, the same IDs would from now on name those left out.
    description.exclusive = true;
    return system.setTapDescription(tap, description);
}

OSStatus reapplyTapDescription(platform::AudioSystem& system, AudioObjectID tap) {
    TapDescription description;
    if (OSStatus read = system.getTapDescription(tap, &description); read != platform::status::ok) return read;
    return system.setTapDescription(tap, description);
}

OSStatus probeTapPermission(platform::AudioSystem& system, AudioObjectID process, ProcessTapCleanup& cleanup) {
    AudioObjectID tap = platform::unknownObject;
    // Unmuted: the probe never silences the process.
    const AudioObjectID processes[] = {process};
    const OSStatus created = createTap(system, TapDescription::stereoMixdown(listOf(processes)),
                                       "Harlune permission probe", false, &tap, nullptr);
    // No tap exists at this point, so there is nothing to destroy.
    if (created != platform::status::ok) return created;
    const OSStatus probed = reapplyTapDescription(system, tap);
    // Runs whether or not the reapply succeeded, so a refused permission leaves no tap without an
    // owner. The probe's answer was stored beforehand and does not depend on how the destruction
    // goes.
    cleanup.destroy(tap);
    return probed;
}

}  // namespace harlune
