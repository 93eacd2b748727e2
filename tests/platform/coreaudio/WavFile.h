#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace harlune::platform::testsupport {

// A WAV file read back independently of the writer: its chunks are walked, not assumed. RF64 (a
// file past 4 GiB) is read strictly, as the format is defined: the 32-bit RIFF and data sizes must say
// "see ds64" (all ones), and the "ds64" chunk, first after "WAVE", holds them in 64 bits. Chunks
// are found by seeking, so that a file of gigabytes (sparse, in tests) is read in a moment.
struct WavFile {
    bool rf64 = false;
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint64_t riffSize = 0;
    std::uint64_t dataOffset = 0;  // of the first sample in the file
    std::uint64_t dataSize = 0;
    std::optional<std::uint64_t> ds64Frames;
    std::vector<float> samples;  // all of them, in a file of at most 64 MiB

    static std::optional<WavFile> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::error_code error;
        const std::uint64_t fileSize = std::filesystem::file_size(path, error);
        if (!in || error) return std::nullopt;
        const auto bytesAt = [&](std::uint64_t at, std::size_t count) {
            std::string bytes(count, '\0');
            in.seekg(std::streamoff(at));
            in.read(bytes.data(), std::streamsize(count));
            return in ? std::optional(bytes) : std::nullopt;
        };
        const auto number = [](const std::string& bytes, std::size_t at, int size) {
            std::uint64_t value = 0;
            for (int i = size - 1; i >= 0; --i) value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
            return value;
        };
        const auto head = bytesAt(0, 12);
        if (!head || (head->substr(0, 4) != "RIFF" && head->substr(0, 4) != "RF64") || head->substr(8, 4) != "WAVE") {
            return std::nullopt;
        }
        WavFile wav;
        wav.rf64 = head->substr(0, 4) == "RF64";
        wav.riffSize = number(*head, 4, 4);
        std::optional<std::uint64_t> ds64Data;
        if (wav.rf64) {
            const auto ds64 = bytesAt(12, 8 + 28);
            if (!ds64 || ds64->substr(0, 4) != "ds64" || number(*ds64, 4, 4) < 28 || wav.riffSize != 0xFFFFFFFF) {
                return std::nullopt;
            }
            wav.riffSize = number(*ds64, 8, 8);
            ds64Data = number(*ds64, 16, 8);
            wav.ds64Frames = number(*ds64, 24, 8);
        }
        // The chunks the RIFF size covers, of what the file holds.
        const std::uint64_t end = std::min(fileSize, wav.riffSize + 8);
        bool sawFormat = false;
        for (std::uint64_t at = 12; at + 8 <= end;) {
            const auto chunk = bytesAt(at, 8);
            if (!chunk) return std::nullopt;
            const std::string tag = chunk->substr(0, 4);
            std::uint64_t size = number(*chunk, 4, 4);
            const std::uint64_t body = at + 8;
            if (tag == "data" && wav.rf64) {
                if (size != 0xFFFFFFFF) return std::nullopt;
                size = *ds64Data;
            }
            if (body + size > end) return std::nullopt;
            if (tag == "fmt ") {
                const auto format = bytesAt(body, 16);
                if (!format) return std::nullopt;
                wav.format = std::uint16_t(number(*format, 0, 2));
                wav.channels = std::uint16_t(number(*format, 2, 2));
                wav.sampleRate = std::uint32_t(number(*format, 4, 4));
                wav.bitsPerSample = std::uint16_t(number(*format, 14, 2));
                sawFormat = true;
            } else if (tag == "data") {
                wav.dataOffset = body;
                wav.dataSize = size;
                if (size <= (std::uint64_t(64) << 20)) wav.samples = samplesAt(path, body, 0, size / sizeof(float));
            }
            at = body + size + (size % 2);
        }
        if (!sawFormat) return std::nullopt;
        return wav;
    }

    // `count` samples of the data chunk from sample `first` on.
    std::vector<float> samplesAt(const std::filesystem::path& path, std::uint64_t first, std::size_t count) const {
        return samplesAt(path, dataOffset, first, count);
    }

    // `count` samples of the file from byte `offset` on, after `first` samples: by bytes, since the
    // data of a file cut at any length does not end on a whole sample.
    static std::vector<float> samplesAt(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t first,
                                        std::size_t count) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(offset + first * sizeof(float)));
        std::vector<float> samples(count);
        in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(count * sizeof(float)));
        if (!in) samples.clear();
        return samples;
    }
};

}  // namespace harlune::platform::testsupport
