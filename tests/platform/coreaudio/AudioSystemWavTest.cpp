#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/WavFile.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/OtherUser.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

// A tmpfs of `bytes` mounted at `folder` while it lives, where this process may mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& folder, std::uint64_t bytes) : folder_(folder) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// Files of this process may grow to `bytes` while it lives; a write past that fails with EFBIG
// instead of ending the process by SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        const struct rlimit limit {rlim_t(bytes), previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
    struct sigaction previousAction_ {};
};

TEST(AudioSystemWavTest, ADeviceWritesWhatItPlaysToAWavFileThatReadsBack) {
    harlune::testsupport::TemporaryFolder folder;
    AudioSystem audio;
    audio.addDevice({.uid = "dock", .name = "Dock", .outputStreams = {2, 1}, .sampleRate = 44100.0, .bufferFrameSize = 64,
                     .volume = 0.5f});
    audio.addProcess({.pid = 9, .playing = true, .signal = ProcessSignal::sine(441.0, 882.0, 0.5f)});
    const auto path = folder.path() / "dock.wav";
    ASSERT_TRUE(audio.startWavOutput("dock", path));
    ASSERT_TRUE(audio.startCapture("dock"));
    audio.runCycles(10);
    // Readable while it is being written, and complete once stopped.
    ASSERT_TRUE(testsupport::WavFile::read(path));
    audio.stopWavOutput("dock");

    const auto wav = testsupport::WavFile::read(path);
    ASSERT_TRUE(wav);
    EXPECT_FALSE(wav->rf64);
    EXPECT_EQ(wav->format, 3) << "IEEE float";
    EXPECT_EQ(wav->channels, 3);
    EXPECT_EQ(wav->sampleRate, 44100u);
    EXPECT_EQ(wav->bitsPerSample, 32);
    EXPECT_EQ(std::filesystem::file_size(path), wav->riffSize + 8u);
    ASSERT_EQ(wav->samples.size(), 3u * 640);
    // Frame by frame: the first stream's two channels, then the second stream's one.
    const auto first = audio.capturedOutput("dock", 0);
    const auto second = audio.capturedOutput("dock", 1);
    std::vector<float> stereo(2 * 640);
    renderSignal(ProcessSignal::sine(441.0, 882.0, 0.5f), 44100.0, 0, 640, stereo.data());
    for (std::size_t i = 0; i < 640; ++i) {
        EXPECT_EQ(wav->samples[3 * i], first[2 * i]);
        EXPECT_EQ(wav->samples[3 * i + 1], first[2 * i + 1]);
        EXPECT_EQ(wav->samples[3 * i + 2], second[i]);
        ASSERT_EQ(first[2 * i], stereo[2 * i] * 0.5f) << "frame " << i;
    }
}

// RIFF's sizes are 32 bits, and all ones is RF64's "see ds64": a recording whose RIFF size would
// reach that (4 GiB, about 3.1 hours of 48 kHz stereo) goes on as RF64 and reads back whole, and
// one a frame short of it stays RIFF. Whole samples keep the size even, so the rows reach the limit
// itself through a file cut at an odd length. The gigabytes between two stretches of sound are a
// hole the test makes in the file (silence, which takes no room), and the writer appends at the
// file's end.
TEST(AudioSystemWavTest, ARecordingPast4GiBIsRF64AndReadsBackWhole) {
    constexpr std::uint64_t frameBytes = 2 * sizeof(float);
    constexpr std::uint64_t riffLimit = 0xFFFFFFFF;  // the largest 32-bit size, and RF64's "see ds64"
    struct Row {
        const char* what;
        std::uint64_t riffSizeAfter;  // what the RIFF size is made to reach
        bool rf64;
    };
    const Row rows[] = {
        {"a frame short of the limit", riffLimit - frameBytes, false},
        {"at the limit", riffLimit, true},
        {"a frame past it", riffLimit + frameBytes, true},
        {"5 GiB", std::uint64_t(5) << 30, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        harlune::testsupport::TemporaryFolder folder;
        AudioSystem audio;
        audio.addDevice({.uid = "speakers", .name = "Speakers", .sampleRate = 48000.0, .bufferFrameSize = 64});
        audio.addProcess({.pid = 9, .playing = true, .signal = ProcessSignal::sine(440.0, 660.0, 0.5f)});
        const auto path = folder.path() / "long.wav";
        ASSERT_TRUE(audio.startWavOutput("speakers", path));
        ASSERT_TRUE(audio.startCapture("speakers"));
        audio.runCycles(10);
        const auto before = audio.capturedOutput("speakers", 0);
        // The rest of the way in silence, then the last 640 frames that the end must hold.
        const auto header = testsupport::WavFile::read(path);
        ASSERT_TRUE(header);
        const std::uint64_t lastBytes = 640 * frameBytes;
        const std::uint64_t hole = row.riffSizeAfter + 8 - std::filesystem::file_size(path) - lastBytes;
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + hole);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (std::uint64_t(info.st_blocks) * 512 > (std::uint64_t(64) << 20)) GTEST_SKIP() << "no sparse files here";
        audio.runCycles(10);
        audio.stopWavOutput("speakers");
        const auto all = audio.capturedOutput("speakers", 0);

        const auto wav = testsupport::WavFile::read(path);
        ASSERT_TRUE(wav) << "read as " << (row.rf64 ? "RF64" : "RIFF");
        const auto size = std::filesystem::file_size(path);
        EXPECT_EQ(wav->rf64, row.rf64);
        EXPECT_EQ(wav->riffSize, row.riffSizeAfter);
        EXPECT_EQ(wav->riffSize + 8, size);
        EXPECT_EQ(wav->dataOffset, header->dataOffset);
        EXPECT_EQ(wav->dataOffset + wav->dataSize, size) << "the data runs to the end";
        EXPECT_EQ(wav->dataSize, before.size() * sizeof(float) + hole + lastBytes);
        EXPECT_EQ(wav->ds64Frames, row.rf64 ? std::optional(wav->dataSize / frameBytes) : std::nullopt);
        ASSERT_EQ(all.size(), 2u * 1280);
        EXPECT_EQ(wav->samplesAt(path, 0, before.size()), before);
        const std::uint64_t lastAt = wav->dataOffset + wav->dataSize - lastBytes;
        EXPECT_EQ(testsupport::WavFile::samplesAt(path, lastAt, 0, 2 * 640), std::vector<float>(all.begin() + 2 * 640, all.end()));
        EXPECT_EQ(testsupport::WavFile::samplesAt(path, lastAt - frameBytes, 0, 2), std::vector<float>(2, 0.0f));
    }
}

// A recording where its file system fills, or under a limit of the file's size: the file ends at
// the last whole frame it took (3 channels, so the room ends part way through one) and its
// header's sizes say so, as RIFF and, past 4 GiB, as RF64; one line says which recording stopped
// and why, and nothing is written after it. The small file system is a tmpfs the test mounts,
// which needs root.
TEST(AudioSystemWavTest, ARecordingThatRunsOutOfRoomEndsAtAWholeFrameAndSaysSoOnce) {
    constexpr std::uint64_t room = 64 * 1024;
    constexpr std::uint64_t frameBytes = 3 * sizeof(float);
    enum class Limit { smallFileSystem, fileSize };
    struct Row {
        const char* what;
        Limit limit;
        std::uint64_t hole;  // made after the first cycle, in whole frames
        int error;
    };
    const Row rows[] = {
        {"a small file system", Limit::smallFileSystem, 0, ENOSPC},
        {"a small file system, past 4 GiB", Limit::smallFileSystem, (std::uint64_t(5) << 30) / frameBytes * frameBytes, ENOSPC},
        {"a limit of the file's size", Limit::fileSize, 0, EFBIG},
        {"a limit of the file's size, past 4 GiB", Limit::fileSize, (std::uint64_t(5) << 30) / frameBytes * frameBytes, EFBIG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        harlune::testsupport::TemporaryFolder folder;
        const auto recordings = folder.path() / "recordings";
        std::filesystem::create_directory(recordings);
        std::optional<SmallFileSystem> smallFileSystem;
        if (row.limit == Limit::smallFileSystem) {
            smallFileSystem.emplace(recordings, room);
            if (!smallFileSystem->mounted()) {
                std::cout << "[  SKIPPED ] " << row.what << ": no tmpfs could be mounted (needs root)\n";
                continue;
            }
        }
        AudioSystem audio;
        audio.addDevice({.uid = "dock", .name = "Dock", .outputStreams = {2, 1}, .sampleRate = 48000.0, .bufferFrameSize = 512});
        audio.addProcess({.pid = 9, .playing = true, .signal = ProcessSignal::sine(441.0, 882.0, 0.5f)});
        const auto path = recordings / "dock.wav";
        CapturingConsoleSink console;
        ASSERT_TRUE(audio.startWavOutput("dock", path));
        ASSERT_TRUE(audio.startCapture("dock"));
        audio.runCycles(1);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + row.hole);
        {
            std::optional<FileSizeLimit> limit;
            if (row.limit == Limit::fileSize) limit.emplace(std::filesystem::file_size(path) + room);
            audio.runCycles(40);  // 240 KiB
        }
        audio.runCycles(10);
        audio.stopWavOutput("dock");

        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"Harlune: stopped writing the WAV file " + path.string() + ": " +
                                           std::strerror(row.error)});
        const auto wav = testsupport::WavFile::read(path);
        ASSERT_TRUE(wav);
        const auto size = std::filesystem::file_size(path);
        EXPECT_EQ(wav->rf64, row.hole > 0);
        EXPECT_EQ(wav->riffSize + 8, size);
        EXPECT_EQ(wav->dataOffset + wav->dataSize, size) << "the header's sizes are those of what was written";
        EXPECT_EQ(wav->dataSize % frameBytes, 0u) << "whole frames";
        const std::uint64_t frames = wav->dataSize / frameBytes;
        EXPECT_EQ(wav->ds64Frames, row.hole > 0 ? std::optional(frames) : std::nullopt);
        // The frames after the hole are the ones played after the first cycle, up to where the room ended.
        const std::uint64_t holeFrames = row.hole / frameBytes;
        const auto first = audio.capturedOutput("dock", 0);
        const auto second = audio.capturedOutput("dock", 1);
        ASSERT_EQ(second.size(), 51u * 512);
        ASSERT_GT(frames, holeFrames + 2 * 512) << "it kept what fitted";
        ASSERT_LT(frames, holeFrames + 40 * 512) << "it ran out of room";
        const std::uint64_t last = frames - holeFrames - 64;  // of the captured frames, the last 64 kept
        std::vector<float> expected;
        for (std::uint64_t i = last; i < last + 64; ++i) expected.insert(expected.end(), {first[2 * i], first[2 * i + 1], second[i]});
        EXPECT_EQ(wav->samplesAt(path, 3 * (holeFrames + last), 3 * 64), expected);
    }
}

TEST(AudioSystemWavTest, OnlyAnOutputDeviceWithAWritableFileRecords) {
    harlune::testsupport::TemporaryFolder folder;
    AudioSystem audio;
    audio.addDevice({.uid = "mic", .name = "Mic", .outputStreams = {}, .inputStreams = {1}});
    audio.addDevice({.uid = "speakers", .name = "Speakers"});
    CapturingConsoleSink console;
    EXPECT_FALSE(audio.startWavOutput("mic", folder.path() / "mic.wav"));
    EXPECT_FALSE(audio.startWavOutput("missing", folder.path() / "missing.wav"));
    EXPECT_FALSE(audio.startWavOutput("speakers", folder.path() / "no-such-folder" / "speakers.wav"));
    EXPECT_EQ(console.lines().size(), 1u) << "the missing folder is named";
    EXPECT_FALSE(audio.startCapture("mic"));
}

// The WAV file's path comes from a scene and may lie in a shared folder where someone planted a
// link, or a hard link, to a file of theirs: neither is written through.
TEST(AudioSystemWavTest, TheWavFileIsMadeAfreshAndNeverThroughALink) {
    harlune::testsupport::TemporaryFolder folder;
    const auto victim = folder.path() / "victim";
    harlune::testsupport::writeFile(victim, "someone's file");
    const auto link = folder.path() / "link.wav";
    std::filesystem::create_symlink(victim, link);
    const auto hardLink = folder.path() / "hard.wav";
    std::filesystem::create_hard_link(victim, hardLink);

    AudioSystem audio;
    audio.addDevice({.uid = "speakers", .name = "Speakers"});
    CapturingConsoleSink console;
    EXPECT_FALSE(audio.startWavOutput("speakers", link));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"Harlune: cannot write the WAV file " + link.string() + ": it is a symbolic link"});
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    ASSERT_TRUE(audio.startWavOutput("speakers", hardLink));
    audio.runCycles(1);
    audio.stopWavOutput("speakers");
    EXPECT_TRUE(testsupport::WavFile::read(hardLink));
    EXPECT_EQ(harlune::testsupport::readFile(victim), "someone's file");
}

// A team's folder (setgid, writable by the group, not sticky: the kernel's protection of links
// does not reach it) holds the user's folder for recordings. Another member of the team replaces
// that folder by a link to the user's music, of theirs or one of the user's moved there: the
// recording is not written through it, the user's file there is untouched, and the line says why.
// The user's own link in a folder of their own is followed.
TEST(AudioSystemWavTest, ALinkOnTheWayIsFollowedOnlyWhereNoOneElseCouldHavePutIt) {
    using harlune::testsupport::otherUser;
    using harlune::testsupport::OtherUserStep;
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    harlune::testsupport::TemporaryFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const auto music = folder.path() / "Music";
    std::filesystem::create_directory(music);
    const auto team = folder.path() / "team";
    std::filesystem::create_directory(team);
    ASSERT_EQ(::chown(team.c_str(), 0, otherUser), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    // A sticky folder keeps members from moving what the user made, but not the folder's owner.
    const auto owned = folder.path() / "owned";
    std::filesystem::create_directory(owned);
    ASSERT_EQ(::chown(owned.c_str(), otherUser, otherUser), 0);
    ASSERT_EQ(::chmod(owned.c_str(), 03775), 0);
    enum class Link { members, usersMovedByAMember, usersInTheirOwnFolder };
    struct Case {
        const char* what;
        Link link;
        std::filesystem::path recordings;
        std::string refusal;  // empty: written through the link
    };
    const Case cases[] = {
        {"a member's link in the team's folder", Link::members, team / "recordings",
         "the link " + (team / "recordings").string() + " belongs to user " + std::to_string(otherUser)},
        {"the user's own link, moved into place by a member", Link::usersMovedByAMember, team / "moved",
         "the link " + (team / "moved").string() + " is in a folder that others can change"},
        {"the user's own link, moved into place by a sticky folder's owner", Link::usersMovedByAMember,
         owned / "moved", "the link " + (owned / "moved").string() + " is in a folder that others can change"},
        {"the user's own link in their own folder", Link::usersInTheirOwnFolder, folder.path() / "mine", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wav = c.recordings / "out.wav";
        harlune::testsupport::writeFile(music / "out.wav", "the user's own recording");
        switch (c.link) {
            case Link::members:
                std::filesystem::create_directory(c.recordings);
                ASSERT_TRUE(harlune::testsupport::asOtherUser({OtherUserStep::removeFolder(c.recordings),
                                                               OtherUserStep::link(c.recordings, music)}));
                break;
            case Link::usersMovedByAMember: {
                const auto usersLink = c.recordings.parent_path() / "documents";
                std::filesystem::create_directory(c.recordings);
                std::filesystem::create_directory_symlink(music, usersLink);
                ASSERT_TRUE(harlune::testsupport::asOtherUser({OtherUserStep::removeFolder(c.recordings),
                                                               OtherUserStep::rename(usersLink, c.recordings)}));
                break;
            }
            case Link::usersInTheirOwnFolder: std::filesystem::create_directory_symlink(music, c.recordings); break;
        }

        AudioSystem audio;
        audio.addDevice({.uid = "speakers", .name = "Speakers"});
        CapturingConsoleSink console;
        EXPECT_EQ(audio.startWavOutput("speakers", wav), c.refusal.empty());
        audio.runCycles(1);
        audio.stopWavOutput("speakers");
        if (!c.refusal.empty()) {
            EXPECT_EQ(harlune::testsupport::readFile(music / "out.wav"), "the user's own recording");
            EXPECT_EQ(console.lines(),
                      std::vector<std::string>{"Harlune: cannot write the WAV file " + wav.string() + ": " + c.refusal});
        } else {
            EXPECT_TRUE(testsupport::WavFile::read(music / "out.wav"));
            EXPECT_TRUE(console.lines().empty());
        }
    }
}

}  // namespace
}  // namespace harlune::platform
