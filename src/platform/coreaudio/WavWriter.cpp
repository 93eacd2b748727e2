#include "platform/coreaudio/WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FolderTrust.h"
#include "platform/foundation/PathWalk.h"

namespace harlune::platform {

namespace {

constexpr std::uint16_t ieeeFloatFormat = 3;
constexpr std::uint16_t bytesPerSample = 4;
// RF64's "ds64" chunk: the RIFF and data sizes and the frame count in 64 bits, an empty table.
constexpr std::uint32_t ds64Size = 8 + 8 + 8 + 4;
// RIFF header, "JUNK" chunk holding the place of "ds64", "fmt " chunk of 18 bytes, "fact" chunk
// of 4 bytes, "data" chunk header.
constexpr std::size_t headerSize = 12 + 8 + ds64Size + 26 + 12 + 8;
// What a 32-bit size of RF64 holds when the real one is in "ds64".
constexpr std::uint32_t sizeInDs64 = 0xFFFFFFFF;

void put16(std::uint8_t*& out, std::uint16_t value) {
    *out++ = std::uint8_t(value);
    *out++ = std::uint8_t(value >> 8);
}

void put32(std::uint8_t*& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *out++ = std::uint8_t(value >> shift);
}

void put64(std::uint8_t*& out, std::uint64_t value) {
    put32(out, std::uint32_t(value));
    put32(out, std::uint32_t(value >> 32));
}

void putTag(std::uint8_t*& out, const char (&tag)[5]) {
    std::memcpy(out, tag, 4);
    out += 4;
}

// Removes a regular file left at `name` in `folder` so that the new one is made afresh; anything
// else there is left alone and refused. Empty when the name is free, else why not.
std::string clearPath(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? "" : std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (::unlinkat(folder, name, 0) != 0) return std::strerror(errno);
    return "";
}

// A link on the way is followed only when no one but this user and root could have put it there:
// in a folder that others may write (a team's, where the kernel's link protection does not reach),
// they could put one of theirs in a folder's place, or move one of the user's own there, pointing
// at any folder of the user's. A sticky folder keeps them from moving what the user made, but not
// its owner, who may move anything in it.
std::optional<std::string> whyNotToFollow(const std::filesystem::path& entry, const struct stat& info,
                                          const struct stat& in) {
    if (!S_ISLNK(info.st_mode)) return std::nullopt;
    if (auto why = whyAnotherUserOwns(entry, info)) return why;
    const bool othersWrite = (in.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (in.st_mode & S_ISVTX) == 0;
    if (othersWrite || (in.st_uid != 0 && in.st_uid != ::geteuid())) {
        return "the link " + entry.string() + " is in a folder that others can change";
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& path, std::uint32_t sampleRate,
                                             std::uint16_t channels, Report report) {
    const auto refuse = [&](const std::string& why) {
        report("Harlune: cannot write the WAV file " + path.string() + ": " + why);
        return nullptr;
    };
    if (channels == 0 || sampleRate == 0) return nullptr;
    // The file is made in the folder the walk reached, whatever is put on the way since.
    const PathWalk way(path.parent_path(), whyNotToFollow);
    const auto why = way.refusal() ? *way.refusal()
                     : !way.complete() ? way.path().string() + " is not there"
                                       : clearPath(way.folder(), path.filename().c_str());
    if (!why.empty()) return refuse(why);
    // O_EXCL with O_NOFOLLOW: whatever appeared at the path since it was cleared is not opened.
    const int fd =
        ::openat(way.folder(), path.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return refuse(std::strerror(errno));
    std::unique_ptr<WavWriter> writer(new WavWriter(fd, path, sampleRate, channels, report));
    if (!writer->writeHeader(0)) return refuse(std::strerror(errno));
    return writer;
}

WavWriter::WavWriter(int fd, std::filesystem::path path, std::uint32_t sampleRate, std::uint16_t channels,
                     Report report)
    : fd_(fd), path_(std::move(path)), report_(std::move(report)), sampleRate_(sampleRate), channels_(channels) {}

WavWriter::~WavWriter() { ::close(fd_); }

// The bytes written: all of them, or as many as the file took before a write failed, and why.
std::size_t WavWriter::append(const void* bytes, std::size_t size, std::string& why) {
    const auto* next = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd_, next + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            why = written < 0 ? std::strerror(errno) : "the file takes no more bytes";
            break;
        }
        done += std::size_t(written);
    }
    return done;
}

bool WavWriter::stop(const std::string& why) {
    failed_ = true;
    report_("Harlune: stopped writing the WAV file " + path_.string() + ": " + why);
    return false;
}

bool WavWriter::writeHeader(std::uint64_t dataBytes) {
    const std::uint64_t riffSize = headerSize - 8 + dataBytes;
    const std::uint64_t frames = dataBytes / (channels_ * bytesPerSample);
    // Past what 32 bits hold (4 GiB) the file becomes RF64: the place held by "JUNK" becomes
    // "ds64" with the sizes in full, and the 32-bit ones say to look there.
    const bool rf64 = riffSize >= sizeInDs64;
    std::array<std::uint8_t, headerSize> header{};
    std::uint8_t* out = header.data();
    putTag(out, rf64 ? "RF64" : "RIFF");
    put32(out, rf64 ? sizeInDs64 : std::uint32_t(riffSize));
    putTag(out, "WAVE");
    putTag(out, rf64 ? "ds64" : "JUNK");
    put32(out, ds64Size);
    if (rf64) {
        put64(out, riffSize);
        put64(out, dataBytes);
        put64(out, frames);
        put32(out, 0);  // no table of other chunks' sizes
    } else {
        out += ds64Size;
    }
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
    put32(out, frames < sizeInDs64 ? std::uint32_t(frames) : sizeInDs64);
    putTag(out, "data");
    put32(out, rf64 ? sizeInDs64 : std::uint32_t(dataBytes));
    // The header is rewritten in place; the samples are appended at the end.
    return ::pwrite(fd_, header.data(), header.size(), 0) == ssize_t(header.size());
}

bool WavWriter::write(const float* interleaved, std::size_t frames) {
    if (failed_) return false;
    // The sizes are those of the file where the samples end, so that they say what it holds.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return stop(std::strerror(errno));
    if (end < off_t(headerSize)) return stop("the file was cut short");
    const std::size_t frameBytes = std::size_t(channels_) * bytesPerSample;
    std::string why;
    std::size_t written = 0;
    if constexpr (std::endian::native == std::endian::little) {
        written = append(interleaved, frames * frameBytes, why);
    } else {
        std::vector<std::uint8_t> bytes(frames * frameBytes);
        std::uint8_t* out = bytes.data();
        for (std::size_t i = 0; i < frames * channels_; ++i) put32(out, std::bit_cast<std::uint32_t>(interleaved[i]));
        written = append(bytes.data(), bytes.size(), why);
    }
    // A write that failed part way leaves the file at the last whole frame it took, where it can.
    std::size_t kept = written - written % frameBytes;
    if (kept != written && ::ftruncate(fd_, end + off_t(kept)) != 0) kept = written;
    if (!writeHeader(std::uint64_t(end) - headerSize + kept) && why.empty()) why = std::strerror(errno);
    return why.empty() || stop(why);
}

}  // namespace harlune::platform
