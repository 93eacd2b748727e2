#include <gtest/gtest.h>

#include <string>

#include "mixer/AudioMixerCoordinator.h"
#include "mixer/support/CoordinatorWorld.h"
#include "pipeline/AudioSessionPipeline.h"

namespace harlune {
namespace {

// The whole mixer at rest, as the application runs it with its panel hidden: the system output
// taken over, every application playing, nothing changing. What still runs on the main queue is
// counted on virtual time; each run is at most one wakeup of the main thread (runs due at the same
// moment share one). Every session's maintenance rides one timer, so the count does not grow with
// the number of applications.
class AudioMixerCoordinatorAtRestTest : public ::testing::TestWithParam<int>, public testsupport::CoordinatorWorld {};

TEST_P(AudioMixerCoordinatorAtRestTest, WakesTheMainQueueAtMostEightTimesASecondHoweverManyPlay) {
    const int playing = GetParam();
    addOutput("speakers", "Speakers");
    installDriver();
    for (int i = 0; i < playing; ++i) {
        const std::int32_t pid = 3000 + i;
        const std::string bundleID = "com.example.app" + std::to_string(i);
        audio.addProcess({.pid = pid,
                          .bundleID = bundleID,
                          .playing = true,
                          .signal = platform::ProcessSignal::sine(200.0 + i, 300.0 + i, 0.01f)});
        workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = "App " + std::to_string(i)});
    }
    auto& mixer = start();
    advance(5.0);  // what the start deferred: the driver check, the takeover
    ASSERT_EQ(mixer.takeoverState(), TakeoverState::active());
    ASSERT_EQ(mixer.pipeline()->apps().size(), std::size_t(playing));
    ASSERT_TRUE(mixer.pipeline()->residualBinding()) << "the residual session is maintained too";

    const std::size_t runs = loop.advance(platform::seconds(10));
    EXPECT_LE(runs, 80u) << playing << " applications playing";
    EXPECT_GE(runs, 40u) << "the sessions are still maintained every 0.25 s";
}

INSTANTIATE_TEST_SUITE_P(Applications, AudioMixerCoordinatorAtRestTest, ::testing::Values(5, 50));

}  // namespace
}  // namespace harlune
