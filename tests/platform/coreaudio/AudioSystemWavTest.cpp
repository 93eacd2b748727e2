#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/WavFile.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/OtherUser.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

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
// that folder by a link to the user's music: the recording is not written through it, the user's
// file there is untouched, and the line says why. The user's own link on the way is followed.
TEST(AudioSystemWavTest, ALinkOnTheWayIsFollowedOnlyWhenTheUserOrRootOwnsIt) {
    using harlune::testsupport::otherUser;
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    harlune::testsupport::TemporaryFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const auto music = folder.path() / "Music";
    std::filesystem::create_directory(music);
    const auto team = folder.path() / "team";
    std::filesystem::create_directory(team);
    ASSERT_EQ(::chown(team.c_str(), 0, otherUser), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    for (const bool member : {true, false}) {
        SCOPED_TRACE(member ? "a member's link" : "the user's own link");
        const auto recordings = team / (member ? "recordings" : "mine");
        const auto wav = recordings / "out.wav";
        harlune::testsupport::writeFile(music / "out.wav", "the user's own recording");
        if (member) {
            std::filesystem::create_directory(recordings);
            ASSERT_TRUE(harlune::testsupport::asOtherUser([&] {
                return ::rmdir(recordings.c_str()) == 0 && ::symlink(music.c_str(), recordings.c_str()) == 0;
            }));
        } else {
            std::filesystem::create_directory_symlink(music, recordings);
        }

        AudioSystem audio;
        audio.addDevice({.uid = "speakers", .name = "Speakers"});
        CapturingConsoleSink console;
        EXPECT_EQ(audio.startWavOutput("speakers", wav), !member);
        audio.runCycles(1);
        audio.stopWavOutput("speakers");
        if (member) {
            EXPECT_EQ(harlune::testsupport::readFile(music / "out.wav"), "the user's own recording");
            EXPECT_EQ(console.lines(), std::vector<std::string>{"Harlune: cannot write the WAV file " + wav.string() +
                                                                ": the link " + recordings.string() +
                                                                " belongs to user " + std::to_string(otherUser)});
        } else {
            EXPECT_TRUE(testsupport::WavFile::read(music / "out.wav"));
            EXPECT_TRUE(console.lines().empty());
        }
    }
}

}  // namespace
}  // namespace harlune::platform
