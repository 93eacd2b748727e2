#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

namespace harlune::platform {

// Writes interleaved 32-bit float audio to a WAV file (IEEE float format). The header's sizes are
// brought up to date after every write, so the file is complete whenever the writer stops.
class WavWriter {
public:
    // None when the file cannot be created.
    static std::unique_ptr<WavWriter> create(const std::filesystem::path& path, std::uint32_t sampleRate,
                                             std::uint16_t channels);

    std::uint16_t channels() const { return channels_; }
    // False once the file cannot be written.
    bool write(const float* interleaved, std::size_t frames);

private:
    WavWriter(std::ofstream file, std::uint32_t sampleRate, std::uint16_t channels);
    void writeHeader();

    std::ofstream file_;
    std::uint32_t sampleRate_;
    std::uint16_t channels_;
    std::uint64_t frames_ = 0;
};

}  // namespace harlune::platform
