#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {
class AudioSystem;
}

// The small readers of Core Audio properties that every live hardware record shares. They never
// throw and never log: a failed, short or oversized answer gives none or an empty list, and the
// caller picks its neutral value.
namespace harlune {

// Exactly 4 bytes, or none.
std::optional<std::uint32_t> readUInt32Property(platform::AudioSystem& system, platform::AudioObjectID object,
                                                std::uint32_t selector, std::uint32_t scope, std::uint32_t element);
// Exactly 4 bytes as a 32-bit float (volume scalars), or none.
std::optional<float> readFloat32Property(platform::AudioSystem& system, platform::AudioObjectID object,
                                         std::uint32_t selector, std::uint32_t scope, std::uint32_t element);
// Exactly 8 bytes, or none.
std::optional<double> readFloat64Property(platform::AudioSystem& system, platform::AudioObjectID object,
                                          std::uint32_t selector, std::uint32_t scope, std::uint32_t element);

// A list of 32-bit object IDs in Core Audio's order; empty when the size query or the read fails,
// or either answers 0 bytes or a size that is not a multiple of 4, or the read answers more bytes
// than the size query announced.
std::vector<std::uint32_t> readUInt32ArrayProperty(platform::AudioSystem& system, platform::AudioObjectID object,
                                                   std::uint32_t selector, std::uint32_t scope,
                                                   std::uint32_t element);

// A UTF-8 string; none when the read fails or answers more bytes than the size query announced.
std::optional<std::string> readStringProperty(platform::AudioSystem& system, platform::AudioObjectID object,
                                              std::uint32_t selector, std::uint32_t scope, std::uint32_t element);

// The device's UID ('uid ', global scope, main element).
std::optional<std::string> readDeviceUID(platform::AudioSystem& system, platform::AudioObjectID device);

// The channel count of each buffer of the device's stream layout ('slay') in `scope`; empty when the
// layout cannot be read or holds less than one buffer. Only the buffers that lie wholly inside the
// bytes actually returned are read, whatever count the answer claims.
std::vector<int> streamChannelCounts(platform::AudioSystem& system, platform::AudioObjectID device,
                                     std::uint32_t scope);

}  // namespace harlune
