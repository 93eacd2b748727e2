/*
 * Builds the mixer's error values. Each factory passes its kind and the details that kind uses,
 * with 0 or empty strings for the rest, to one constructor, which composes the text once through
 * describe() and stores it, so later reads of the text only return the stored string.
 */
#include "audio/AudioMixerError.h"

#include <utility>

#include "audio/hal/Decimal.h"

namespace harlune {

namespace {

std::string describe(AudioMixerError::Kind kind, platform::OSStatus status, const std::string& change,
                     const std::string& recovery) {
    using Kind = AudioMixerError::Kind;
    // There is no default case, so a compiler can warn when a new kind has no text; a value
    // outside the enumeration falls through to the empty string.
    switch (kind) {
    case Kind::tapCreationFailed:
        return "Tap creation failed (OSStatus " + decimal(status) + ")";
    case Kind::aggregateDeviceCreationFailed:
        return "Aggregate device failed (OSStatus " + decimal(status) + ")";
    case Kind::ioProc:
        return "IOProc error (OSStatus " + decimal(status) + ")";
    case Kind::routeRecoveryFailed:
        // The reasons are embedded as given, so the change reason "IOProc error (OSStatus -1)"
        // yields "Output change failed: IOProc error (OSStatus -1). Restoring ...".
        return "Output change failed: " + change + ". Restoring the previous output also failed: " + recovery;
    case Kind::resourceCleanupFailed:
        return "Core Audio could not release the previous audio session";
    case Kind::tapUIDUnavailable:
        return "The audio tap has no UID";
    case Kind::permissionDenied:
        return "System Audio Recording permission is required";
    }
    return {};
}

}  // namespace

// describe() reads the members because the string parameters have already been moved from. This
// relies on description_ being declared last in the class, since members initialise in declaration
// order.
AudioMixerError::AudioMixerError(Kind kind, platform::OSStatus status, std::string change, std::string recovery)
    : kind_(kind),
      status_(status),
      change_(std::move(change)),
      recovery_(std::move(recovery)),
      description_(describe(kind_, status_, change_, recovery_)) {}

AudioMixerError AudioMixerError::tapCreationFailed(platform::OSStatus status) {
    return {Kind::tapCreationFailed, status, {}, {}};
}

AudioMixerError AudioMixerError::aggregateDeviceCreationFailed(platform::OSStatus status) {
    return {Kind::aggregateDeviceCreationFailed, status, {}, {}};
}

AudioMixerError AudioMixerError::ioProc(platform::OSStatus status) {
    return {Kind::ioProc, status, {}, {}};
}

AudioMixerError AudioMixerError::routeRecoveryFailed(std::string change, std::string recovery) {
    return {Kind::routeRecoveryFailed, 0, std::move(change), std::move(recovery)};
}

AudioMixerError AudioMixerError::resourceCleanupFailed() {
    return {Kind::resourceCleanupFailed, 0, {}, {}};
}

AudioMixerError AudioMixerError::tapUIDUnavailable() {
    return {Kind::tapUIDUnavailable, 0, {}, {}};
}

AudioMixerError AudioMixerError::permissionDenied() {
    return {Kind::permissionDenied, 0, {}, {}};
}

}  // namespace harlune
