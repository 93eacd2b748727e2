#pragma once

#include <string>

namespace harlune {

// Whether the system output is taken over: the driver's virtual device is the default output
// (`active`), exists beside another default (`bypassed`), or is not there at all.
struct TakeoverState {
    enum class Kind {
        bypassed,     // another device is the default output: `currentDefaultName`
        unavailable,  // the virtual device is not among the devices; also the initial value
        active,       // the virtual device is the default output
    };

    Kind kind = Kind::unavailable;
    // The default output's name as the audio system reports it, or "another output"; only for
    // `bypassed`, so that two bypassed states with other names differ.
    std::string currentDefaultName;

    static TakeoverState bypassed(std::string currentDefaultName) { return {Kind::bypassed, std::move(currentDefaultName)}; }
    static TakeoverState unavailable() { return {}; }
    static TakeoverState active() { return {Kind::active, {}}; }

    bool operator==(const TakeoverState&) const = default;
};

}  // namespace harlune
