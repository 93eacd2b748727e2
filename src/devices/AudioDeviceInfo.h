#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace harlune {

// One output device as the whole system describes it. Lists compare with the four fields, so a
// device whose name or transport type changed counts as changed even when its ID stayed.
struct AudioDeviceInfo {
    std::uint32_t id = 0;
    std::string name;  // "Unknown" when it cannot be read
    std::string uid;   // empty when it cannot be read
    std::uint32_t transportType = 0;  // a four-character code; 0 when it cannot be read

    bool operator==(const AudioDeviceInfo&) const = default;
};

}  // namespace harlune

template <>
struct std::hash<harlune::AudioDeviceInfo> {
    std::size_t operator()(const harlune::AudioDeviceInfo& device) const noexcept {
        std::size_t seed = 0;
        const auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        combine(std::hash<std::uint32_t>{}(device.id));
        combine(std::hash<std::string>{}(device.name));
        combine(std::hash<std::string>{}(device.uid));
        combine(std::hash<std::uint32_t>{}(device.transportType));
        return seed;
    }
};
