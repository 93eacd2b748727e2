/*
 * Runs work on a thread that sleeps on a condition variable until the earliest due time. schedule
 * and stop change the shared state under the mutex and then wake the thread, which looks at
 * stopping_ and the queue afresh after each wake or item. Work itself runs with the mutex
 * released, so it can schedule more.
 */
#include "platform/dispatch/ThreadLoop.h"

#include <pthread.h>

namespace harlune::platform {

ThreadLoop::ThreadLoop(std::string name) {
    thread_ = std::thread([this, name = std::move(name)] {
        // Linux limits thread names to 15 characters.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        run();
    });
}

ThreadLoop::~ThreadLoop() {
    stop();
}

TimePoint ThreadLoop::now() const {
    return MonotonicClock::now();
}

bool ThreadLoop::isCurrentThread() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void ThreadLoop::schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push(due, std::move(work), std::move(state));
    }
    // The new item may be due before the one the thread is sleeping towards, so the wait has to be
    // worked out again.
    wake_.notify_one();
}

void ThreadLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // A repeated stop, such as the destructor's after an explicit one, ends here.
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void ThreadLoop::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (auto next = queue_.popDue(now())) {
            lock.unlock();
            next->second.work();
            next.reset();  // release the work's captures outside the lock
            lock.lock();
            // Checks stopping_ between items, and runs everything already due before waiting.
            continue;
        }
        if (auto due = queue_.nextDue()) {
            // A spurious or early wake is harmless: the next round pops nothing and waits again.
            wake_.wait_until(lock, *due);
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace harlune::platform
