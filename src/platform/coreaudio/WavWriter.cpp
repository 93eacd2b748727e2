#include "platform/coreaudio/WavWriter.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace harlune::platform {

namespace {

constexpr std::uint16_t ieeeFloatFormat = 3;
constexpr std::uint16_t bytesPerSample = 4;
// RIFF header, "fmt " chunk of 18 bytes, "fact" chunk of 4 bytes, "data" chunk header.
constexpr std::size_t headerSize = 12 + 26 + 12 + 8;

void put16(std::uint8_t*& out, std::uint16_t value) {
    *out++ = std::uint8_t(value);
    *out++ = std::uint8_t(value >> 8);
}

void put32(std::uint8_t*& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *out++ = std::uint8_t(value >> shift);
}

void putTag(std::uint8_t*& out, const char (&tag)[5]) {
    std::memcpy(out, tag, 4);
    out += 4;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& path, std::uint32_t sampleRate,
                                             std::uint16_t channels) {
    if (channels == 0 || sampleRate == 0) return nullptr;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return nullptr;
    std::unique_ptr<WavWriter> writer(new WavWriter(std::move(file), sampleRate, channels));
    writer->writeHeader();
    if (!writer->file_) return nullptr;
    return writer;
}

WavWriter::WavWriter(std::ofstream file, std::uint32_t sampleRate, std::uint16_t channels)
    : file_(std::move(file)), sampleRate_(sampleRate), channels_(channels) {}

void WavWriter::writeHeader() {
    const auto dataBytes = std::uint32_t(frames_ * channels_ * bytesPerSample);
    std::array<std::uint8_t, headerSize> header{};
    std::uint8_t* out = header.data();
    putTag(out, "RIFF");
    put32(out, std::uint32_t(headerSize - 8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put16(out, ieeeFloatFormat);
    put16(out, channels_);
    put32(out, sampleRate_);
    put32(out, sampleRate_ * channels_ * bytesPerSample);
    put16(out, std::uint16_t(channels_ * bytesPerSample));
    put16(out, 8 * bytesPerSample);
    put16(out, 0);  // no extension
    putTag(out, "fact");
    put32(out, 4);
    put32(out, std::uint32_t(frames_));
    putTag(out, "data");
    put32(out, dataBytes);
    file_.seekp(0);
    file_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    file_.seekp(0, std::ios::end);
}

bool WavWriter::write(const float* interleaved, std::size_t frames) {
    if (!file_) return false;
    const std::size_t samples = frames * channels_;
    if constexpr (std::endian::native == std::endian::little) {
        file_.write(reinterpret_cast<const char*>(interleaved), std::streamsize(samples * bytesPerSample));
    } else {
        std::vector<std::uint8_t> bytes(samples * bytesPerSample);
        std::uint8_t* out = bytes.data();
        for (std::size_t i = 0; i < samples; ++i) put32(out, std::bit_cast<std::uint32_t>(interleaved[i]));
        file_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    frames_ += frames;
    writeHeader();
    file_.flush();
    return bool(file_);
}

}  // namespace harlune::platform
