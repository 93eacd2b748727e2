#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/coreaudio/LoopWallClock.h"
#include "platform/coreaudio/ManualDelivery.h"

namespace harlune::platform {
namespace {

// A listener that posts to the main queue, as the program's listeners do; its handler on the main
// queue may change the world again.
struct PostingListener {
    ManualLoop& loop;
    std::function<void()> handler;

    static OSStatus proc(AudioObjectID, std::uint32_t, const AudioPropertyAddress*, void* data) {
        auto* self = static_cast<PostingListener*>(data);
        self->loop.post(self->handler);
        return 0;
    }
};

TEST(ManualDriving, DeliveryRunsUntilNeitherTheSystemNorTheMainQueueHasAnythingLeft) {
    ManualLoop loop;
    AudioSystem audio;
    const AudioObjectID speakers = audio.addDevice({.uid = "speakers", .name = "Speakers"});
    audio.deliverNotifications();
    std::vector<std::string> handled;
    // A rate change makes the main queue change the buffer size, whose listener runs in turn.
    PostingListener onRate{loop, [&] {
                               handled.push_back("rate");
                               audio.setDeviceBufferFrameSize("speakers", 256);
                           }};
    PostingListener onBuffer{loop, [&] { handled.push_back("buffer"); }};
    ASSERT_EQ(audio.addPropertyListener(speakers, globalAddress(selector::nominalSampleRate), &PostingListener::proc, &onRate),
              status::ok);
    ASSERT_EQ(audio.addPropertyListener(speakers, globalAddress(selector::bufferFrameSize), &PostingListener::proc, &onBuffer),
              status::ok);

    audio.setDeviceSampleRate("speakers", 44100.0);
    EXPECT_EQ(deliverUntilIdle(audio, loop), 2u);
    EXPECT_EQ(handled, (std::vector<std::string>{"rate", "buffer"}));
    EXPECT_EQ(audio.pendingNotificationCount(), 0u);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualDriving, TheDateClockFollowsTheLoopsVirtualTime) {
    ManualLoop loop;
    loop.advance(seconds(3));  // a loop that has run before the clock is made
    const LoopWallClock clock(loop);
    const WallTime start = clock.now();
    EXPECT_LE(std::chrono::abs(start - WallClock::system().now()), std::chrono::seconds(1)) << "it starts at the real date";
    loop.advance(seconds(120.5));
    EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(120500));
}

}  // namespace
}  // namespace harlune::platform
