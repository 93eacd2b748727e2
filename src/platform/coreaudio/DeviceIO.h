#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/coreaudio/IOPlan.h"

namespace harlune::platform {

// The I/O of one device: its current plan and its cycles. A cycle runs the device's running
// IOProcs once (inputs in, outputs to the buses of the devices they belong to), and, when the
// device is recorded, plays one period (its buses plus its processes' direct output, times its
// gains) into its recording; then the processes playing on the device move on by that period. In manual mode the system runs cycles on the caller's thread; in
// realtime mode a thread of its own runs one every buffer period while there is work.
//
// Every cycle holds the cycle lock, and takes the plan afresh under it: once settle() returns,
// no cycle with an older plan is in flight, so an IOProc left out of the newest plan is never
// called again. The system never calls settle() with its own lock held.
class DeviceIO {
public:
    explicit DeviceIO(bool realtime) : realtime_(realtime) {}
    ~DeviceIO();  // shutdown()
    DeviceIO(const DeviceIO&) = delete;
    DeviceIO& operator=(const DeviceIO&) = delete;

    // Replaces the plan (none: nothing to do). The old plan is freed here, never on the I/O side.
    void publish(std::shared_ptr<IOPlan> plan);
    void runIOProcs();
    void play();
    // Returns once no cycle is in flight.
    void settle();
    // Ends the thread (if any) and settles; no cycle runs afterwards.
    void shutdown();

private:
    std::shared_ptr<IOPlan> currentPlan();
    void threadMain();
    void renderInput(IOPlan& plan, std::size_t index, std::uint32_t frames);
    void playPeriod(IOPlan& plan);

    const bool realtime_;
    std::mutex cycleMutex_;  // held by a running cycle

    std::mutex planMutex_;  // a leaf: held only to swap or copy the plan
    std::shared_ptr<IOPlan> plan_;
    std::vector<std::shared_ptr<IOPlan>> retired_;  // replaced plans a cycle may still hold

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool active_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace harlune::platform
