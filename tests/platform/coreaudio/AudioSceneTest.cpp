#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/coreaudio/AudioScene.h"
#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/WavFile.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

bool audible(const std::vector<float>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; });
}

TEST(AudioSceneTest, TheDefaultSceneIsAVariedWorldThatPlays) {
    harlune::testsupport::ScopedEnvironment unset(sceneEnvironmentVariable, std::nullopt);
    std::string error;
    const auto scene = AudioScene::startup(error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene, AudioScene::parse(AudioScene::defaultDocument(), {}, error));

    std::set<std::uint32_t> transports;
    std::set<std::uint32_t> channelCounts;
    for (const auto& device : scene->devices) {
        transports.insert(device.spec.transportType);
        channelCounts.insert(device.spec.outputStreams.at(0));
    }
    EXPECT_GE(scene->devices.size(), 3u);
    EXPECT_EQ(transports.size(), scene->devices.size());
    EXPECT_GE(channelCounts.size(), 3u);
    std::vector<ProcessSignal> signals;
    for (const auto& process : scene->processes) {
        if (!process.playing) continue;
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
    for (const auto& device : scene->devices) ASSERT_TRUE(audio.startCapture(device.spec.uid));
    audio.runCycles(2);
    for (const auto& device : scene->devices) EXPECT_TRUE(audible(audio.capturedOutput(device.spec.uid))) << device.spec.uid;
}

TEST(AudioSceneTest, TheEnvironmentNamesAnotherSceneWithAnAggregateLeftBehind) {
    const auto path = std::filesystem::path(HARLUNE_TEST_FIXTURES) / "scenes" / "leftover-aggregate.json";
    harlune::testsupport::ScopedEnvironment named(sceneEnvironmentVariable, path.string());
    std::string error;
    const auto scene = AudioScene::startup(error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->plugInFolder, std::filesystem::path(HARLUNE_TEST_FIXTURES) / "scenes" / "plug-ins");

    AudioSystem audio;
    Workspace workspace;
    ASSERT_TRUE(scene->apply(audio, workspace));
    const auto leftover = audio.deviceID("org.fenwold.harlune.aggregate.5B0E6A2C-1D4F-4E53-9A51-0C3E7B1D2F40");
    ASSERT_TRUE(leftover);
    EXPECT_TRUE(audio.aggregateDescription(*leftover)->isPrivate);
    EXPECT_EQ(audio.defaultOutputUID(), "monitor");
    AudioObjectID tap = 0;
    EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({*audio.processObject(700)}), &tap),
              status::permissionDenied);
}

TEST(AudioSceneTest, ASceneDeviceCanWriteWhatItPlaysNextToTheScene) {
    harlune::testsupport::TemporaryFolder folder;
    const char* document = R"({"devices": [{"uid": "speakers", "wav": "out/speakers.wav", "sampleRate": 44100}],
        "processes": [{"pid": 1, "playing": true, "signal": {"type": "impulses", "interval": 100}}]})";
    std::string error;
    const auto scene = AudioScene::parse(document, folder.path(), error);
    ASSERT_TRUE(scene) << error;
    AudioSystem audio;
    Workspace workspace;
    EXPECT_FALSE(scene->apply(audio, workspace)) << "the folder out/ does not exist";
    std::filesystem::create_directory(folder.path() / "out");
    AudioSystem second;
    ASSERT_TRUE(scene->apply(second, workspace));
    second.runCycles(1);
    second.stopWavOutput("speakers");
    const auto wav = testsupport::WavFile::read(folder.path() / "out" / "speakers.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 44100u);
    ASSERT_EQ(wav->samples.size(), 2u * 512);
    EXPECT_EQ(wav->samples[0], 1.0f);
    EXPECT_EQ(wav->samples[200], 1.0f);
    EXPECT_EQ(wav->samples[2], 0.0f);
}

TEST(AudioSceneTest, AMalformedSceneIsRefusedWithAReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"device without UID", R"({"devices": [{"name": "A"}]})"},
        {"unknown transport", R"({"devices": [{"uid": "a", "transport": "pigeon"}]})"},
        {"volume above 1", R"({"devices": [{"uid": "a", "volume": 1.5}]})"},
        {"zero buffer size", R"({"devices": [{"uid": "a", "bufferFrameSize": 0}]})"},
        {"unknown signal", R"({"processes": [{"pid": 1, "signal": {"type": "noise"}}]})"},
        {"impulses without interval", R"({"processes": [{"pid": 1, "signal": {"type": "impulses", "interval": 0}}]})"},
        {"pid as text", R"({"processes": [{"pid": "1"}]})"},
    };
    for (const auto& [what, document] : cases) {
        std::string error;
        EXPECT_FALSE(AudioScene::parse(document, {}, error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
    harlune::testsupport::ScopedEnvironment missing(sceneEnvironmentVariable, "/nonexistent/scene.json");
    std::string error;
    EXPECT_FALSE(AudioScene::startup(error));
    EXPECT_NE(error.find("/nonexistent/scene.json"), std::string::npos);
}

}  // namespace
}  // namespace harlune::platform
