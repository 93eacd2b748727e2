#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace harlune::platform {

// Writes interleaved 32-bit float audio to a WAV file (IEEE float format). The header's sizes are
// brought up to date after every write, so the file is complete whenever the writer stops, also
// when a write fails (a full file system, say): the file then ends at the last whole frame it
// took, and a reported line says which recording stopped and why. Once the file passes 4 GiB, where
// RIFF's 32-bit sizes end, it is RF64: the same chunks, with a "ds64" chunk first that holds the
// sizes in 64 bits.
//
// The path comes from a scene and may lie in a shared folder: the file is made afresh (a file
// already there is removed first), never through a link, so a planted link or a hard link to
// someone's file changes nothing but the name itself; nor through a link on the way that someone
// other than the user and root owns.
class WavWriter {
public:
    // Says, in a line naming the path and why, that the file cannot be made or writing it stopped.
    using Report = std::function<void(const std::string& line)>;

    // None, reported, when the file cannot be made (a link or anything but a regular file at the
    // path, another user's link on the way, a missing folder).
    static std::unique_ptr<WavWriter> create(const std::filesystem::path& path, std::uint32_t sampleRate,
                                             std::uint16_t channels, Report report);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    std::uint16_t channels() const { return channels_; }
    // False once the file cannot be written; a failed write is never tried again. Blocks on the
    // file system: never called on a real-time thread.
    bool write(const float* interleaved, std::size_t frames);

private:
    WavWriter(int fd, std::filesystem::path path, std::uint32_t sampleRate, std::uint16_t channels, Report report);
    bool writeHeader(std::uint64_t dataBytes);
    std::size_t append(const void* bytes, std::size_t size, std::string& why);
    bool stop(const std::string& why);

    int fd_;
    std::filesystem::path path_;
    Report report_;
    bool failed_ = false;
    std::uint32_t sampleRate_;
    std::uint16_t channels_;
};

}  // namespace harlune::platform
