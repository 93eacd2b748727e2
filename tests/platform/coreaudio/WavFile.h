#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace harlune::platform::testsupport {

// A WAV file read back independently of the writer: its chunks are walked, not assumed.
struct WavFile {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t riffSize = 0;
    std::vector<float> samples;

    static std::optional<WavFile> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto u32 = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
                   std::uint32_t(bytes[at + 3]) << 24;
        };
        auto u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); };
        auto tag = [&](std::size_t at) { return std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4)); };
        if (bytes.size() < 12 || tag(0) != "RIFF" || tag(8) != "WAVE") return std::nullopt;
        WavFile wav;
        wav.riffSize = u32(4);
        bool sawFormat = false;
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::uint32_t size = u32(at + 4);
            const std::size_t body = at + 8;
            if (body + size > bytes.size()) return std::nullopt;
            if (tag(at) == "fmt ") {
                wav.format = u16(body);
                wav.channels = u16(body + 2);
                wav.sampleRate = u32(body + 4);
                wav.bitsPerSample = u16(body + 14);
                sawFormat = true;
            } else if (tag(at) == "data") {
                wav.samples.resize(size / sizeof(float));
                std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * sizeof(float));
            }
            at = body + size + (size % 2);
        }
        if (!sawFormat) return std::nullopt;
        return wav;
    }
};

}  // namespace harlune::platform::testsupport
