/*
 * Lets GoogleTest print three mixer values as short text when a comparison fails; it finds these
 * overloads by argument-dependent lookup, so they must stay in the values' own namespace.
 */
#pragma once

#include <ostream>

#include "devices/AppOutputOverride.h"
#include "mixer/MixerRuntimeState.h"
#include "mixer/TakeoverState.h"

namespace harlune {

// Readable failure messages for the mixer's values.
inline void PrintTo(const TakeoverState& state, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the order here has to follow the enumeration.
    constexpr const char* names[] = {"bypassed", "unavailable", "active"};
    *out << names[int(state.kind)];
    if (state.kind == TakeoverState::Kind::bypassed) *out << "(" << state.currentDefaultName << ")";
}

inline void PrintTo(const MixerRuntimeState& state, std::ostream* out) {
    constexpr const char* names[] = {"degraded",        "starting",           "ready",
                                     "needsPermission", "retryingPermission", "bypassed"};
    *out << names[int(state.kind)];
    if (state.kind == MixerRuntimeState::Kind::degraded) *out << "(" << state.message << ")";
}

// An entry with two devices prints as {id "name" [a b ] running}; each UID brings its own trailing
// space.
inline void PrintTo(const AppOutputOverride& entry, std::ostream* out) {
    *out << "{" << entry.id << " \"" << entry.name << "\" [";
    for (const auto& uid : entry.deviceUIDs) *out << uid << " ";
    *out << "] " << (entry.isRunning ? "running" : "not running") << "}";
}

}  // namespace harlune
