#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace harlune::platform {

// A single-producer, single-consumer ring of interleaved float frames, sized once. Writing and
// reading allocate nothing and take no lock, so an I/O thread can hand audio to another thread.
// Frames that do not fit are dropped, as a device drops what it has no room for.
class FrameRing {
public:
    FrameRing(std::uint32_t channels, std::uint32_t capacityFrames);

    std::uint32_t channels() const { return channels_; }
    // Producer side: writes up to `frames` frames; returns how many fitted.
    std::uint32_t write(const float* interleaved, std::uint32_t frames);
    // Consumer side.
    std::uint32_t available() const;
    std::uint32_t read(float* interleaved, std::uint32_t frames);

private:
    const std::uint32_t channels_;
    const std::uint32_t capacity_;  // frames
    std::vector<float> samples_;
    std::atomic<std::uint64_t> written_{0};  // frames ever written (producer)
    std::atomic<std::uint64_t> read_{0};     // frames ever read (consumer)
};

}  // namespace harlune::platform
