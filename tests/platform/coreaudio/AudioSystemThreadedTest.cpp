/*
 * Runs the simulated audio system in realtime mode, where notifications arrive on a thread of its
 * own instead of through deliverNotifications. ThreadListener counts the calls under a mutex and
 * signals a condition variable, so that a test can wait for one instead of sleeping. One test
 * checks the calling thread, the other changes, registers and reads at the same time from three
 * threads.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "platform/coreaudio/AudioSystemSupport.h"

namespace harlune::platform {
namespace {

using namespace testsupport;

// Counts calls and remembers the calling thread; the test waits for a number of calls.
struct ThreadListener {
    static OSStatus proc(AudioObjectID, std::uint32_t, const AudioPropertyAddress*, void* data) {
        auto* self = static_cast<ThreadListener*>(data);
        std::lock_guard lock(self->mutex);
        self->thread = std::this_thread::get_id();
        ++self->calls;
        self->changed.notify_all();
        return 0;
    }
    // Returns at once if the count has already been reached, so a call that came before the wait
    // is not missed.
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calls >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id thread;
    int calls = 0;
};

TEST(AudioSystemThreaded, RealtimeModeDeliversOnTheNotificationThread) {
    ThreadListener listener;  // outlives the system: a call may still be in flight after removal
    AudioSystem audio(AudioClockMode::realtime);
    audio.addDevice({.uid = "speakers", .name = "Speakers"});
    audio.addDevice({.uid = "headset", .name = "Headset"});
    ASSERT_EQ(audio.addPropertyListener(systemObject, globalAddress(selector::defaultOutput), &ThreadListener::proc, &listener),
              status::ok);
    audio.setDefaultOutput("headset");
    listener.waitFor(1);
    // The notification thread writes these fields under the same mutex, so it is held while they
    // are read.
    std::lock_guard lock(listener.mutex);
    EXPECT_NE(listener.thread, std::this_thread::get_id());
    EXPECT_EQ(audio.removePropertyListener(systemObject, globalAddress(selector::defaultOutput), &ThreadListener::proc, &listener),
              status::ok);
}

TEST(AudioSystemThreaded, ChangesListenersAndReadsFromManyThreads) {
    // Both listeners outlive the system: a procedure may still run after its removal.
    ThreadListener steady;
    ThreadListener transient;
    AudioSystem audio(AudioClockMode::realtime);
    audio.addDevice({.uid = "speakers", .name = "Speakers"});
    const AudioObjectID speakers = *audio.deviceID("speakers");
    const AudioPropertyAddress volume{selector::volume, scope::output, 0};
    ASSERT_EQ(audio.addPropertyListener(speakers, volume, &ThreadListener::proc, &steady), status::ok);

    constexpr int rounds = 200;
    std::thread writer([&] {
        // Alternates between 0 and 1, so that successive writes differ.
        for (int i = 0; i < rounds; ++i) audio.setDeviceVolume("speakers", 0, float(i % 2));
    });
    std::thread churn([&] {
        for (int i = 0; i < rounds; ++i) {
            audio.addPropertyListener(speakers, volume, &ThreadListener::proc, &transient);
            audio.removePropertyListener(speakers, volume, &ThreadListener::proc, &transient);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) (void)read<float>(audio, speakers, volume);
    });
    writer.join();
    churn.join();
    reader.join();
    // Neither 0 nor 1, so this is a real change whatever the writer left behind, made while only
    // steady is registered.
    audio.setDeviceVolume("speakers", 0, 0.5f);
    steady.waitFor(1);
    // Each round of churn removed what it added, which leaves steady alone.
    EXPECT_EQ(audio.liveCounts().listeners, 1u);
}

}  // namespace
}  // namespace harlune::platform
