#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/foundation/CapturingConsoleSink.h"
#include "audio/hal/PropertyListener.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

// Core Audio calls listeners on its own thread while the main thread cancels them: every change
// posted before the cancel may be dropped, none is delivered after it, and late calls find no box.
TEST(PropertyListenerThreaded, CancellingWhileCoreAudioCallsDeliversNothingAfterwards) {
    platform::CapturingConsoleSink console;
    platform::ManualLoop mainQueue;
    auto audio = std::make_unique<platform::AudioSystem>(platform::AudioClockMode::realtime);
    const auto speakers = audio->addDevice({.uid = "speakers"});
    audio->replayListenerAfterRemoval(8);

    std::array<bool, 8> cancelled{};
    int deliveredAfterCancel = 0;
    for (std::size_t round = 0; round < cancelled.size(); ++round) {
        auto cancel = addPropertyListener(AudioPropertyListenerAPI::live(*audio), mainQueue, speakers,
                                          platform::globalAddress(platform::selector::nominalSampleRate),
                                          [&](std::span<const platform::AudioPropertyAddress>) {
                                              if (cancelled[round]) ++deliveredAfterCancel;
                                          });
        for (int change = 0; change < 50; ++change) {
            audio->setDeviceSampleRate("speakers", change % 2 ? 44100.0 : 48000.0);
            if (change % 10 == 0) mainQueue.runUntilIdle();
        }
        cancel();
        cancelled[round] = true;
        mainQueue.runUntilIdle();
    }
    audio.reset();  // joins the notification thread; its late calls have been posted by now
    mainQueue.runUntilIdle();
    EXPECT_EQ(deliveredAfterCancel, 0);
    EXPECT_TRUE(console.lines().empty());
}

}  // namespace
}  // namespace harlune
