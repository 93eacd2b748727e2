#pragma once

#include <atomic>

namespace harlune {

// A mutex for a critical section of a few instructions that many threads enter at once. A waiter
// first watches the flag for a moment, since the holder is about to release it, and only then
// sleeps: with std::mutex, every collision costs a sleep and a wake-up, two system calls that take
// far longer than the section itself. Watching with plain reads keeps the flag's cache line shared
// until it is released.
class BriefMutex {
public:
    void lock() noexcept {
        int watched = 0;
        while (held_.exchange(1, std::memory_order_acquire)) {
            if (watched < watchLimit) {
                while (held_.load(std::memory_order_relaxed) && watched++ < watchLimit) relax();
            } else {
                held_.wait(1, std::memory_order_relaxed);
            }
        }
    }
    bool try_lock() noexcept { return !held_.exchange(1, std::memory_order_acquire); }
    void unlock() noexcept {
        held_.store(0, std::memory_order_release);
        held_.notify_one();
    }

private:
    static constexpr int watchLimit = 200;

    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // An int rather than a bool: waiting on an int is the kernel's own wait, while a bool's goes
    // through a shared counter that every release would update.
    std::atomic<int> held_{0};
};

}  // namespace harlune
