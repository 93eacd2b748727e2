/*
 * Keeps two running frame counts whose difference is the fill level; a count modulo the capacity
 * gives the slot. Each side stores only its own count.
 */
#include "platform/coreaudio/FrameRing.h"

#include <algorithm>

namespace harlune::platform {

// Both sizes are at least 1, so the modulo never divides by zero.
FrameRing::FrameRing(std::uint32_t channels, std::uint32_t capacityFrames)
    : channels_(std::max<std::uint32_t>(channels, 1)),
      capacity_(std::max<std::uint32_t>(capacityFrames, 1)),
      samples_(std::size_t(channels_) * capacity_, 0.0f) {}

std::uint32_t FrameRing::write(const float* interleaved, std::uint32_t frames) {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    // With capacity 4, 6 written and 3 read, one frame is free: a write of 2 stores one, in slot 6
    // % 4 = 2.
    const std::uint64_t free = capacity_ - (written - read_.load(std::memory_order_acquire));
    const auto count = std::uint32_t(std::min<std::uint64_t>(frames, free));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t slot = std::size_t((written + i) % capacity_) * channels_;
        std::copy_n(interleaved + std::size_t(i) * channels_, channels_, samples_.begin() + std::ptrdiff_t(slot));
    }
    // Released after the copying, so a reader that sees the new count also sees the samples.
    written_.store(written + count, std::memory_order_release);
    return count;
}

std::uint32_t FrameRing::available() const {
    return std::uint32_t(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

std::uint32_t FrameRing::read(float* interleaved, std::uint32_t frames) {
    const std::uint64_t done = read_.load(std::memory_order_relaxed);
    const auto count = std::min(frames, available());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t slot = std::size_t((done + i) % capacity_) * channels_;
        std::copy_n(samples_.begin() + std::ptrdiff_t(slot), channels_, interleaved + std::size_t(i) * channels_);
    }
    read_.store(done + count, std::memory_order_release);
    return count;
}

}  // namespace harlune::platform
