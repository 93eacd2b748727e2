#pragma once

#include <string>
#include <vector>

namespace harlune::platform {

// A member of an aggregate device: a sub-device or a tap, by UID. Drift compensation resamples
// the member to the aggregate's clock.
struct AggregateMember {
    std::string uid{};
    bool driftCompensation = false;
    bool operator==(const AggregateMember&) const = default;
};

// What an aggregate device is made of. Its clock, sample rate and buffer size come from the main
// sub-device (the first sub-device when `mainSubDevice` is empty).
struct AggregateDeviceDescription {
    std::string name{};
    std::string uid{};
    bool isPrivate = false;
    std::vector<AggregateMember> taps{};
    bool tapAutoStart = false;
    std::vector<AggregateMember> subDevices{};
    std::string mainSubDevice{};
    bool operator==(const AggregateDeviceDescription&) const = default;
};

}  // namespace harlune::platform
