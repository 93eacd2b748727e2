#pragma once

#include <string>

namespace harlune {

// The mixer's overall state as the panel and the shell see it. Which operation of the coordinator
// moves it from which value to which is spelled out in AudioMixerCoordinator.h.
struct MixerRuntimeState {
    enum class Kind {
        degraded,            // the mixer runs but something failed: `message` says what
        starting,            // the pipeline is being (re)started, or the mixer is stopped
        ready,               // the pipeline runs and nothing reports a failure
        needsPermission,     // the capture permission is missing; the pipeline does not run
        retryingPermission,  // a restart after the permission changed is under way
        bypassed,            // the user chose another system output while it was taken over
    };

    Kind kind = Kind::starting;
    // The user-facing message; only for `degraded`, so that two degraded states with other
    // messages differ.
    std::string message;

    static MixerRuntimeState degraded(std::string message) { return {Kind::degraded, std::move(message)}; }
    static MixerRuntimeState starting() { return {}; }
    static MixerRuntimeState ready() { return {Kind::ready, {}}; }
    static MixerRuntimeState needsPermission() { return {Kind::needsPermission, {}}; }
    static MixerRuntimeState retryingPermission() { return {Kind::retryingPermission, {}}; }
    static MixerRuntimeState bypassed() { return {Kind::bypassed, {}}; }

    bool operator==(const MixerRuntimeState&) const = default;
};

}  // namespace harlune
