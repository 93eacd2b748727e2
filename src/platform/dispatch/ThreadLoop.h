#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TimerQueue.h"

namespace harlune::platform {

// A serial executor on one background thread, on the real clock that counts while the machine sleeps.
class ThreadLoop final : public Executor {
public:
    explicit ThreadLoop(std::string name);
    ~ThreadLoop() override;  // stop()

    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    TimePoint now() const override;
    // Lets the item that is running finish, drops the rest and joins the thread. Later work is
    // dropped. Must not be called from the loop's own thread.
    void stop();
    bool isCurrentThread() const;

protected:
    void schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    TimerQueue queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace harlune::platform
