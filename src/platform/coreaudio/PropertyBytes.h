#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioTypes.h"

// How property values become the bytes of a byte-exact answer, and back.
namespace harlune::platform::property_bytes {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes of(const T& value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

inline Bytes of(const std::vector<AudioObjectID>& list) {
    Bytes bytes(list.size() * sizeof(AudioObjectID));
    if (!list.empty()) std::memcpy(bytes.data(), list.data(), bytes.size());
    return bytes;
}

// Strings: UTF-8 without a terminator.
inline Bytes of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A value of exactly sizeof(T) bytes; anything else is none.
template <typename T>
std::optional<T> as(const Bytes& bytes) {
    if (bytes.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// A stream layout: the buffer list a device's IOProc gets in one direction, without data.
inline Bytes layout(const std::vector<std::uint32_t>& channels, std::uint32_t frames) {
    Bytes bytes(audioBufferListSize(channels.size()), 0);
    const auto count = std::uint32_t(channels.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const AudioBuffer buffer{channels[i], std::uint32_t(channels[i] * frames * sizeof(float)), nullptr};
        std::memcpy(bytes.data() + audioBufferListSize(i), &buffer, sizeof buffer);
    }
    return bytes;
}

}  // namespace harlune::platform::property_bytes
