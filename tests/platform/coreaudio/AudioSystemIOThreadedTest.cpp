/*
 * Runs the audio system on the real clock, with its own I/O threads, to check promises that need
 * true concurrency: no call after a stop or destroy has returned, no overlapping calls, and no
 * heap use between cycles. A background thread changes volumes and playback all the while, so
 * cycles keep meeting new plans. Each test passes a Client as the IOProc's data; the I/O thread
 * counts violations in it, and the test thread waits for calls, stops the IOProc and then reads
 * the counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/HeapCounter.h"
#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::platform {
namespace {

// The client data of a stressed IOProc: flags a call after its stop returned, or a re-entry.
struct Client {
    // Runs on the I/O thread and records problems in counters, leaving the checks to the test
    // thread. inFlight is raised first and lowered last, so it spans the whole body and an overlap
    // at any point in it is noticed.
    static OSStatus proc(AudioObjectID, const AudioBufferList*, AudioBufferList* output, void* data) {
        auto* self = static_cast<Client*>(data);
        // fetch_add returns the value from before the addition, so anything but 0 means another
        // call was still inside.
        if (self->inFlight.fetch_add(1) != 0) self->reentered.fetch_add(1);
        if (self->stopped.load()) self->callsAfterStop.fetch_add(1);
        if (!isRealtimeThread()) self->unmarkedCalls.fetch_add(1);
        // Only the I/O thread touches lastHeapCalls; between two of its calls it must not have
        // used the heap (the plans are made and freed elsewhere).
        const auto heapCalls = testsupport::heapCallsOnThisThread();
        // The first call has nothing to compare with, so it is left out. Later ones compare this
        // thread's count with the one from the call before, which covers the rest of that call and
        // all the thread did in between.
        if (self->calls.load() > 0 && heapCalls != self->lastHeapCalls) self->heapUsingCycles.fetch_add(1);
        self->lastHeapCalls = heapCalls;
        for (std::uint32_t k = 0; k < output->bufferCount; ++k) {
            auto* samples = static_cast<float*>(output->buffers[k].data);
            // byteSize covers all interleaved channels, so dividing it by the size of a float
            // gives samples, not frames.
            for (std::uint32_t i = 0; i < output->buffers[k].byteSize / sizeof(float); ++i) samples[i] = 0.25f;
        }
        // Counted after the buffers are filled, so a waiting test sees a call once its work is
        // done.
        self->calls.fetch_add(1);
        self->inFlight.fetch_sub(1);
        return 0;
    }

    // Waits (on the real clock, these threads run by themselves) for one more call.
    bool waitForCallAfter(int before) const {
        // The deadline turns a stalled I/O thread into a failed check instead of a test that
        // hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The count must go past before: waiting after 200 returns once the 201st call is counted.
        while (calls.load() <= before) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::atomic<int> calls{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> reentered{0};
    // Set by the test thread once stopDevice has returned and cleared before the next start, so a
    // call that finds it true came too late.
    std::atomic<bool> stopped{false};
    std::atomic<int> callsAfterStop{0};
    std::atomic<int> unmarkedCalls{0};
    std::uint64_t lastHeapCalls = 0;
    std::atomic<int> heapUsingCycles{0};
};

class AudioSystemIOThreaded : public ::testing::Test {
protected:
    AudioSystemIOThreaded() {
        // A short buffer, so that cycles come every 0.67 ms.
        audio.addDevice({.uid = "speakers", .name = "Speakers", .bufferFrameSize = 32});
        audio.addProcess({.pid = 501, .bundleID = "org.example.player", .playing = true,
                          .signal = ProcessSignal::sine(440.0, 660.0, 0.5f)});
        audio.startCapture("speakers");
        // The world keeps changing meanwhile, so that cycles take new plans all along.
        churn = std::thread([this] {
            for (int i = 0; !done.load(); ++i) {
                audio.setDeviceVolume("speakers", 0, float(i % 4) / 4.0f);
                audio.setProcessPlaying(501, i % 2 == 0);
                (void)audio.capturedOutput("speakers");
                std::this_thread::yield();
            }
        });
    }
    // The flag has to be set before the join, or the loop would never end. Joining here, before
    // the members are destroyed, keeps audio alive for as long as the thread uses it, and
    // destroying a thread that is still joinable would terminate the program.
    ~AudioSystemIOThreaded() override {
        done = true;
        churn.join();
    }

    AudioObjectID newAggregate(const std::string& uid) {
        AudioObjectID process = *audio.processObject(501);
        AudioObjectID tap = 0;
        EXPECT_EQ(audio.createProcessTap(TapDescription::stereoMixdown({process}), &tap), status::ok);
        AudioObjectID aggregate = 0;
        EXPECT_EQ(audio.createAggregateDevice({.name = uid,
                                               .uid = uid,
                                               .taps = {{testsupport::readString(audio, tap, globalAddress(selector::tapUID)), false}},
                                               .subDevices = {{"speakers", false}}},
                                              &aggregate),
                  status::ok);
        return aggregate;
    }

    AudioSystem audio{AudioClockMode::realtime};
    std::atomic<bool> done{false};
    std::thread churn;
};

TEST_F(AudioSystemIOThreaded, OnceStopReturnsTheIOProcIsNeverCalledAgain) {
    const AudioObjectID aggregate = newAggregate("aggregate");
    Client client;
    AudioDeviceIOProcID ioProc = 0;
    ASSERT_EQ(audio.createIOProcID(aggregate, &Client::proc, &client, &ioProc), status::ok);
    for (int round = 0; round < 300; ++round) {
        // Read before the start, so that the wait proves a call from this round and is not
        // satisfied by an earlier one.
        const int before = client.calls.load();
        // Must come before startDevice, since the first call may arrive at once and would
        // otherwise count as late.
        client.stopped = false;
        ASSERT_EQ(audio.startDevice(aggregate, ioProc), status::ok);
        ASSERT_TRUE(client.waitForCallAfter(before));
        ASSERT_EQ(audio.stopDevice(aggregate, ioProc), status::ok);
        client.stopped = true;
    }
    EXPECT_EQ(client.callsAfterStop.load(), 0);
    EXPECT_EQ(client.reentered.load(), 0);
    // Stopping and starting 300 times gives a stop many chances to coincide with a cycle in
    // progress.
    EXPECT_EQ(client.unmarkedCalls.load(), 0) << "every call runs on a thread marked real-time";
    EXPECT_FALSE(isRealtimeThread());
    EXPECT_FALSE(audio.capturedOutput("speakers").empty());
}

TEST_F(AudioSystemIOThreaded, TheIOThreadsUseNoHeapBetweenIOProcCalls) {
    // While the world keeps changing (new plans all along): an aggregate reading a tap, and the
    // recorded speakers themselves, whose thread also plays what the aggregate wrote.
    const AudioObjectID aggregate = newAggregate("aggregate");
    const AudioObjectID speakers = *audio.deviceID("speakers");
    Client onAggregate;
    Client onSpeakers;
    AudioDeviceIOProcID first = 0;
    AudioDeviceIOProcID second = 0;
    ASSERT_EQ(audio.createIOProcID(aggregate, &Client::proc, &onAggregate, &first), status::ok);
    ASSERT_EQ(audio.createIOProcID(speakers, &Client::proc, &onSpeakers, &second), status::ok);
    ASSERT_EQ(audio.startDevice(aggregate, first), status::ok);
    ASSERT_EQ(audio.startDevice(speakers, second), status::ok);
    // More than 200 cycles at 0.67 ms each is over 130 ms of running, during which the background
    // thread keeps forcing new plans.
    ASSERT_TRUE(onAggregate.waitForCallAfter(200));
    ASSERT_TRUE(onSpeakers.waitForCallAfter(200));
    // Both IOProcs are stopped before the counters are read and before the clients, which live on
    // this stack, go out of scope.
    ASSERT_EQ(audio.stopDevice(aggregate, first), status::ok);
    ASSERT_EQ(audio.stopDevice(speakers, second), status::ok);
    EXPECT_EQ(onAggregate.heapUsingCycles.load(), 0);
    EXPECT_EQ(onSpeakers.heapUsingCycles.load(), 0);
}

TEST_F(AudioSystemIOThreaded, DestroyingTheIOProcOrItsAggregateEndsItsCalls) {
    // The client data is freed as soon as the destroy returns: a late call would touch freed memory.
    for (int round = 0; round < 100; ++round) {
        // The UID carries the round number because even rounds destroy just the IOProc and leave
        // their aggregate in place.
        const AudioObjectID aggregate = newAggregate("aggregate-" + std::to_string(round));
        auto client = std::make_unique<Client>();
        AudioDeviceIOProcID ioProc = 0;
        ASSERT_EQ(audio.createIOProcID(aggregate, &Client::proc, client.get(), &ioProc), status::ok);
        ASSERT_EQ(audio.startDevice(aggregate, ioProc), status::ok);
        // Waiting for a first call makes sure the destroy below meets an IOProc that is really
        // running.
        ASSERT_TRUE(client->waitForCallAfter(0));
        if (round % 2 == 0) {
            ASSERT_EQ(audio.destroyIOProcID(aggregate, ioProc), status::ok);
        } else {
            ASSERT_EQ(audio.destroyAggregateDevice(aggregate), status::ok);
        }
        EXPECT_EQ(client->reentered.load(), 0);
        client.reset();
    }
    // The aggregates from the even rounds and the recorded speakers are still there, and the
    // restart has to bring all of them to a halt.
    audio.restartService();
    EXPECT_EQ(audio.liveCounts().runningDevices, 0u);
}

}  // namespace
}  // namespace harlune::platform
