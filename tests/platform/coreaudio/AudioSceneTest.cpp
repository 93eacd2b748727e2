/*
 * Follows a scene from JSON document to sounding devices. AudioScene::startup chooses the
 * document, through the environment variable or the built-in default, parse turns it into a scene
 * or an error text, and apply then sets up an AudioSystem and a Workspace from it. Some tests stop
 * at the parsed values or the error; others apply the scene and run cycles to see what the devices
 * play. The variable is held by a ScopedEnvironment, so startup has to be called while that object
 * is alive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "platform/coreaudio/AudioScene.h"
#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/WavFile.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

// One sample that is not exactly zero is enough. An empty capture counts as silent, because any_of
// over no elements is false, so a device that was never captured cannot pass as audible.
bool audible(const std::vector<float>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; });
}

TEST(AudioSceneTest, TheDefaultSceneIsAVariedWorldThatPlays) {
    // Unsetting the variable keeps a scene named in the shell that runs the tests from replacing
    // the built-in one.
    harlune::testsupport::ScopedEnvironment unset(sceneEnvironmentVariable, std::nullopt);
    std::string error;
    const auto scene = AudioScene::startup(error);
    ASSERT_TRUE(scene) << error;
    // Without the variable, startup has to give the same scene as parsing the built-in document
    // with an empty base folder.
    EXPECT_EQ(scene, AudioScene::parse(AudioScene::defaultDocument(), {}, error));

    std::set<std::uint32_t> transports;
    std::set<std::uint32_t> channelCounts;
    for (const auto& device : scene->devices) {
        transports.insert(device.spec.transportType);
        // at(0) throws for a device without output streams, so this also requires each default
        // device to have one. Only the first stream's channel count enters the set.
        channelCounts.insert(device.spec.outputStreams.at(0));
    }
    EXPECT_GE(scene->devices.size(), 3u);
    // A set drops duplicates, so equal sizes mean that no two devices share a transport type.
    EXPECT_EQ(transports.size(), scene->devices.size());
    EXPECT_GE(channelCounts.size(), 3u);
    std::vector<ProcessSignal> signals;
    for (const auto& process : scene->processes) {
        if (!process.playing) continue;
        // Each signal is compared with those collected before it and added afterwards, which
        // covers every pair of playing processes once. Processes that are not playing are skipped
        // and may repeat a signal.
        EXPECT_EQ(std::count(signals.begin(), signals.end(), process.signal), 0) << process.bundleID << " plays its own tone";
        signals.push_back(process.signal);
    }
    EXPECT_GE(scene->runningApplications.size(), 4u);

    AudioSystem audio;
    Workspace workspace;
    ASSERT_TRUE(scene->apply(audio, workspace));
    // A helper plays for its application, which the workspace knows.
    EXPECT_EQ(audio.responsiblePID(1301), 1300);
    EXPECT_EQ(workspace.runningApplication(1300)->name, "Chat");
    EXPECT_EQ(audio.defaultOutputUID(), "builtin.speakers");
    // Capturing can start only once apply has created the devices, and has to start before the
    // cycles run, since it keeps only what is played from then on.
    for (const auto& device : scene->devices) ASSERT_TRUE(audio.startCapture(device.spec.uid));
    audio.runCycles(2);
    // Passing for each device means the default scene sends at least one sounding process to every
    // output, not just to the default one.
    for (const auto& device : scene->devices) EXPECT_TRUE(audible(audio.capturedOutput(device.spec.uid))) << device.spec.uid;
}

TEST(AudioSceneTest, TheEnvironmentNamesAnotherSceneWithAnAggregateLeftBehind) {
    const auto path = std::filesystem::path(HARLUNE_TEST_FIXTURES) / "scenes" / "leftover-aggregate.json";
    harlune::testsupport::ScopedEnvironment named(sceneEnvironmentVariable, path.string());
    std::string error;
    const auto scene = AudioScene::startup(error);
    ASSERT_TRUE(scene) << error;
    // The expected plug-in folder lies beside the scene file that the variable names.
    EXPECT_EQ(scene->plugInFolder, std::filesystem::path(HARLUNE_TEST_FIXTURES) / "scenes" / "plug-ins");

    AudioSystem audio;
    Workspace workspace;
    ASSERT_TRUE(scene->apply(audio, workspace));
    const auto leftover = audio.deviceID("org.fenwold.harlune.aggregate.5B0E6A2C-1D4F-4E53-9A51-0C3E7B1D2F40");
    // The lookup gives an optional that the next check dereferences, so the test has to stop here
    // if the aggregate was not created.
    ASSERT_TRUE(leftover);
    EXPECT_TRUE(audio.aggregateDescription(*leftover)->isPrivate);
    EXPECT_EQ(audio.defaultOutputUID(), "monitor");
    AudioObjectID tap = 0;
    // Process 700 exists in this scene, so the refusal comes from the missing capture permission
    // and not from an unknown process.
    EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({*audio.processObject(700)}), &tap),
              status::permissionDenied);
}

TEST(AudioSceneTest, ASceneDeviceCanWriteWhatItPlaysNextToTheScene) {
    harlune::testsupport::TemporaryFolder folder;
    // The wav path is relative and is resolved against the folder passed to parse. The process
    // names no output device, so it plays to the default output, here the scene's one device.
    const char* document = R"({"devices": [{"uid": "speakers", "wav": "out/speakers.wav", "sampleRate": 44100}],
        "processes": [{"pid": 1, "playing": true, "signal": {"type": "impulses", "interval": 100}}]})";
    std::string error;
    const auto scene = AudioScene::parse(document, folder.path(), error);
    ASSERT_TRUE(scene) << error;
    AudioSystem audio;
    Workspace workspace;
    // The missing folder does not matter to parse, which has already succeeded; it shows up only
    // when apply tries to open the output. The parsed scene stays usable and is applied again
    // below.
    EXPECT_FALSE(scene->apply(audio, workspace)) << "the folder out/ does not exist";
    std::filesystem::create_directory(folder.path() / "out");
    // The retry gets a fresh audio system, so nothing the failed apply may have set up in the
    // first one can affect it.
    AudioSystem second;
    ASSERT_TRUE(scene->apply(second, workspace));
    second.runCycles(1);
    // The output is stopped before the file is read back, so that the test looks at a finished
    // recording.
    second.stopWavOutput("speakers");
    const auto wav = testsupport::WavFile::read(folder.path() / "out" / "speakers.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 44100u);
    // One cycle plays 512 frames of two interleaved channels, which makes 1024 samples.
    ASSERT_EQ(wav->samples.size(), 2u * 512);
    EXPECT_EQ(wav->samples[0], 1.0f);
    // Frame n starts at sample 2n, so with an interval of 100 the second impulse is at sample 200.
    // Sample 2 belongs to frame 1, between two impulses, and has to be silent.
    EXPECT_EQ(wav->samples[200], 1.0f);
    EXPECT_EQ(wav->samples[2], 0.0f);
}

TEST(AudioSceneTest, AMalformedSceneIsRefusedWithTheFieldAtFault) {
    // Each row pairs a bad document with a fragment of the error it must give, usually the path of
    // the field with its list index. The numbers past 32 bits are chosen to expose narrowing
    // before the range check: 4294967297 is 2^32 + 1 and would wrap to 1, a valid buffer size or
    // pid. Likewise, -2147483649 is one below the lowest 32-bit pid.
    const struct {
        const char* what;
        const char* document;
        const char* message;  // part of the error
    } cases[] = {
        {"not JSON", "{", "parse error"},
        {"not an object", "[]", "a scene is a JSON object"},
        {"device without UID", R"({"devices": [{"name": "A"}]})", "devices[0].uid: missing"},
        {"devices not a list", R"({"devices": {"uid": "a"}})", "devices: expected an array"},
        {"unknown transport", R"({"devices": [{"uid": "a", "transport": "pigeon"}]})", "devices[0].transport: unknown"},
        {"volume above 1", R"({"devices": [{"uid": "a", "volume": 1.5}]})", "devices[0].volume"},
        {"zero buffer size", R"({"devices": [{"uid": "a", "bufferFrameSize": 0}]})", "devices[0].bufferFrameSize"},
        {"buffer size past 32 bits", R"({"devices": [{"uid": "a"}, {"uid": "b", "bufferFrameSize": 4294967297}]})",
         "devices[1].bufferFrameSize: expected a whole number from 1 to 65536"},
        {"fractional buffer size", R"({"devices": [{"uid": "a", "bufferFrameSize": 512.5}]})", "devices[0].bufferFrameSize"},
        {"sample rate of 2e9", R"({"devices": [{"uid": "a", "sampleRate": 2e9}]})",
         "devices[0].sampleRate: expected a number from 0 to 768000"},
        {"sample rate 0", R"({"devices": [{"uid": "a", "sampleRate": 0}]})", "devices[0].sampleRate"},
        {"sample rate as text", R"({"devices": [{"uid": "a", "sampleRate": "48000"}]})", "devices[0].sampleRate"},
        {"too many channels in a stream", R"({"devices": [{"uid": "a", "outputStreams": [2, 65]}]})",
         "devices[0].outputStreams[1]"},
        {"negative channels", R"({"devices": [{"uid": "a", "inputStreams": [-1]}]})", "devices[0].inputStreams[0]"},
        {"too many channels in all", R"({"devices": [{"uid": "a", "outputStreams": [32, 32, 2]}]})",
         "devices[0].outputStreams: more than 64 channels"},
        {"too many streams", R"({"devices": [{"uid": "a", "outputStreams": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}]})",
         "devices[0].outputStreams: more than 16 streams"},
        {"pid past 32 bits", R"({"processes": [{"pid": 4294967297}]})", "processes[0].pid"},
        {"pid as text", R"({"processes": [{"pid": "1"}]})", "processes[0].pid"},
        {"responsible pid below 32 bits", R"({"processes": [{"pid": 1, "responsiblePID": -2147483649}]})",
         "processes[0].responsiblePID"},
        {"running application pid", R"({"runningApplications": [{"pid": 1e10, "bundleID": "a"}]})",
         "runningApplications[0].pid"},
        {"unknown signal", R"({"processes": [{"pid": 1, "signal": {"type": "noise"}}]})", "processes[0].signal.type"},
        {"impulses without interval", R"({"processes": [{"pid": 1, "signal": {"type": "impulses", "interval": 0}}]})",
         "processes[0].signal.interval"},
        {"amplitude beyond a float", R"({"processes": [{"pid": 1, "signal": {"type": "sine", "left": 1, "right": 2, "amplitude": 1e300}}]})",
         "processes[0].signal.amplitude"},
        {"tone above the highest rate", R"({"processes": [{"pid": 1, "signal": {"type": "sine", "left": 1e9, "right": 2}}]})",
         "processes[0].signal.left"},
        {"info not an object", R"({"installedApplications": [{"bundleID": "a", "bundlePath": "/a", "info": []}]})",
         "installedApplications[0].info"},
        {"sub-device not a UID", R"({"aggregates": [{"uid": "g", "subDevices": ["a", 7]}]})", "aggregates[0].subDevices[1]"},
        {"flag as number", R"({"capturePermission": 1})", "capturePermission: expected true or false"},
    };
    for (const auto& [what, document, message] : cases) {
        // A new string for each row keeps the message of an earlier row from satisfying this one.
        std::string error;
        EXPECT_FALSE(AudioScene::parse(document, {}, error)) << what;
        EXPECT_NE(error.find(message), std::string::npos) << what << ": " << error;
    }
    // A path that does not exist has to fail with the path in the error; falling back to the
    // default scene would hide a mistyped name.
    harlune::testsupport::ScopedEnvironment missing(sceneEnvironmentVariable, "/nonexistent/scene.json");
    std::string error;
    EXPECT_FALSE(AudioScene::startup(error));
    EXPECT_NE(error.find("/nonexistent/scene.json"), std::string::npos);
}

// The scene file is named by the user: whatever it names that is not a scene file of a sane size is
// refused at once, naming the path and why, instead of blocking the start or reading without end.
TEST(AudioSceneTest, ASceneNamedThatIsNoRegularFileOfAtMost16MiBIsRefusedAtOnce) {
    harlune::testsupport::TemporaryFolder folder;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "folder.json");
    // The link is followed, so the error speaks of a device. /dev/zero never reaches an end of
    // file, which means that reading first and checking the size later would not finish.
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.json");
    // The temporary stream closes at the end of this statement, so the two bytes are written
    // before the file is stretched to one byte over the limit.
    std::ofstream(folder.path() / "huge.json") << "{}";
    std::filesystem::resize_file(folder.path() / "huge.json", AudioScene::maxDocumentBytes + 1);
    const std::vector<std::pair<const char*, const char*>> cases{
        {"fifo.json", "a named pipe, not a file"},
        {"folder.json", "a folder, not a file"},
        {"zero.json", "a device, not a file"},
        {"huge.json", "larger than 16 MiB"},
    };
    for (const auto& [name, why] : cases) {
        const auto path = folder.path() / name;
        harlune::testsupport::ScopedEnvironment named(sceneEnvironmentVariable, path.string());
        std::string error;
        EXPECT_FALSE(AudioScene::startup(error)) << name;
        // The whole message is compared here, not a fragment, so a change of its wording has to be
        // made in this test too.
        EXPECT_EQ(error, "cannot read the scene " + path.string() + ": " + why);
    }
}

TEST(AudioSceneTest, TheLimitsThemselvesAreAccepted) {
    // The output streams add up to 32 + 0 + 32 = 64 channels and there are 16 input streams, the
    // most allowed of each. A stream may have no channels and still keeps its place in the list.
    // Both pids are the ends of the signed 32-bit range, and the interval is the largest unsigned
    // 32-bit value.
    const char* document = R"({"devices": [{"uid": "a", "sampleRate": 768000, "bufferFrameSize": 65536,
        "outputStreams": [32, 0, 32], "inputStreams": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}],
        "processes": [{"pid": 2147483647, "responsiblePID": -2147483648,
                       "signal": {"type": "impulses", "interval": 4294967295, "amplitude": 1}}]})";
    std::string error;
    const auto scene = AudioScene::parse(document, {}, error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->devices[0].spec.bufferFrameSize, 65536u);
    EXPECT_EQ(scene->devices[0].spec.outputStreams, (std::vector<std::uint32_t>{32, 0, 32}));
    EXPECT_EQ(scene->processes[0].pid, 2147483647);
    EXPECT_EQ(scene->processes[0].signal.interval, 4294967295u);
}

// A document nested beyond the limit is refused while it is read, however deep it goes and whether
// or not it is ever closed; one exactly at the limit is read.
TEST(AudioSceneTest, NestingIsBoundedWhileReading) {
    // The outer object, the list and the application object already make three levels, so levels -
    // 3 brackets supply the rest: 253 of them for a depth of 256. The argument must be at least 3,
    // as a negative difference would turn into a huge size.
    const auto nestedInfo = [](int levels, bool closed) {
        std::string document = R"({"installedApplications": [{"bundleID": "a", "bundlePath": "/a", "info": )";
        document += std::string(std::size_t(levels - 3), '[');
        if (closed) document += std::string(std::size_t(levels - 3), ']') + "}]}";
        return document;
    };
    std::string error;
    const auto atLimit = AudioScene::parse(nestedInfo(AudioScene::maxDepth, true), {}, error);
    // This document is refused as well, but for its content: info holds an array where an object
    // belongs. Getting that error shows that the reader went through all the levels and back out.
    EXPECT_FALSE(atLimit);
    EXPECT_NE(error.find("installedApplications[0].info: expected an object"), std::string::npos) << error;

    for (const auto& [levels, closed] : {std::pair{AudioScene::maxDepth + 1, true}, std::pair{200000, true},
                                         std::pair{200000, false}}) {
        EXPECT_FALSE(AudioScene::parse(nestedInfo(levels, closed), {}, error)) << levels;
        // The unclosed document gives the depth error and not a parse error, so reading stops at
        // the limit before the missing end is noticed.
        EXPECT_EQ(error, "nested deeper than 256 levels") << levels;
    }
}

}  // namespace
}  // namespace harlune::platform
