#pragma once

#include <exception>
#include <string>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune {

// The engine's error: which step failed, with the Core Audio status where there is one, and the
// user-readable text that callers show and log. Statuses are printed as signed decimals, so a
// four-character code appears as its number ('what' as 2003329396).
class AudioMixerError final : public std::exception {
public:
    enum class Kind {
        tapCreationFailed,              // status
        aggregateDeviceCreationFailed,  // status
        ioProc,                         // status
        routeRecoveryFailed,            // change, recovery
        resourceCleanupFailed,
        tapUIDUnavailable,
        permissionDenied,
    };

    static AudioMixerError tapCreationFailed(platform::OSStatus status);
    static AudioMixerError aggregateDeviceCreationFailed(platform::OSStatus status);
    static AudioMixerError ioProc(platform::OSStatus status);
    // Why the output change failed, and why going back to the previous output failed too.
    static AudioMixerError routeRecoveryFailed(std::string change, std::string recovery);
    static AudioMixerError resourceCleanupFailed();
    static AudioMixerError tapUIDUnavailable();
    static AudioMixerError permissionDenied();

    Kind kind() const { return kind_; }
    // The Core Audio status of the three status cases; 0 for the others.
    platform::OSStatus status() const { return status_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const AudioMixerError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && change_ == other.change_ &&
               recovery_ == other.recovery_;
    }

private:
    AudioMixerError(Kind kind, platform::OSStatus status, std::string change, std::string recovery);

    Kind kind_;
    platform::OSStatus status_;
    std::string change_;
    std::string recovery_;
    std::string description_;
};

}  // namespace harlune
