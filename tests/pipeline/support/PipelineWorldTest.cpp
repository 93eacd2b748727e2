#include <gtest/gtest.h>

#include "audio/hal/ProcessTapHelpers.h"
#include "pipeline/support/PipelineWorld.h"

namespace harlune::testsupport {
namespace {

// The scenario tests read every device through `heard`: it must name exactly who reached a device
// and at which gain, and refuse anything it cannot explain rather than guess.
TEST(PipelineWorldTest, HeardSplitsWhatADevicePlayedIntoItsPlayersAndTheirGains) {
    PipelineWorld world;
    world.addOutput("speakers", "Speakers");
    world.addOutput("headphones", "Headphones");
    world.addVirtualDevice();
    world.addPlayer("Alpha", 1001, "com.example.alpha");
    world.addPlayer("Bravo", 1002, "com.example.bravo", true, "headphones");
    world.addPlayer("Stray", 1003, "", true, "org.fenwold.harlune.device");
    world.addPlayer("Quiet", 1004, "com.example.quiet", false);
    world.play();
    EXPECT_EQ(world.heard("speakers"), (Heard{{"Alpha", 1.0}})) << "the default output";
    EXPECT_EQ(world.heard("headphones"), (Heard{{"Bravo", 1.0}}));
    EXPECT_EQ(world.heard("org.fenwold.harlune.device"), (Heard{{"Stray", 1.0}}));

    world.setPlaying("Quiet", true);
    world.audio.setDeviceVolume("speakers", 0, 0.25f);
    world.play();
    EXPECT_EQ(world.heard("speakers"), (Heard{{"Alpha", 0.25}, {"Quiet", 0.25}}));

    // A muted tap silences what it hears on the device; its process is no longer heard there.
    platform::AudioObjectID tap = 0;
    std::optional<std::string> uid;
    const platform::AudioObjectID processes[] = {world.processObject("Alpha")};
    ASSERT_EQ(createMixdownTap(world.audio, processes, "com.example.alpha", true, &tap, &uid), platform::status::ok);
    world.audio.setDeviceVolume("speakers", 0, 1.0f);
    world.play();
    EXPECT_EQ(world.heard("speakers"), (Heard{{"Quiet", 1.0}}));

    // What no slot explains, a value that changes within the period, and no capture at all.
    world.audio.setDeviceVolume("speakers", 0, 0.3f);
    world.play();
    EXPECT_EQ(world.heard("speakers"), std::nullopt);
    world.addOutput("late", "Late");
    EXPECT_EQ(world.heard("late"), std::nullopt) << "nothing played yet";
    world.audio.addProcess({.pid = 1005,
                            .bundleID = "com.example.tone",
                            .outputDeviceUID = "late",
                            .playing = true,
                            .signal = platform::ProcessSignal::sine(440.0, 440.0, 0.5f)});
    world.play();
    EXPECT_EQ(world.heard("late"), std::nullopt);
}

TEST(PipelineWorldTest, TheDateClockFollowsTheMainQueue) {
    PipelineWorld world;
    const auto start = world.clock.now();
    EXPECT_EQ(world.pipelineHardware.now(), start);
    world.advance(119.9);
    EXPECT_EQ(world.pipelineHardware.now() - start, std::chrono::milliseconds(119900));
}

}  // namespace
}  // namespace harlune::testsupport
