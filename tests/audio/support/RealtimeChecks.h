#pragma once

#include <cstdint>
#include <ostream>

namespace harlune::test {

// What the threads marked as real-time (platform::RealtimeThreadScope) did that a render must
// never do. This test binary replaces the global operator new and delete (every form) and wraps
// pthread_mutex_lock at link time to count them; other threads are not counted.
struct RealtimeViolations {
    std::uint64_t allocations = 0;
    std::uint64_t deallocations = 0;
    std::uint64_t mutexLocks = 0;
    bool operator==(const RealtimeViolations&) const = default;
};

void PrintTo(const RealtimeViolations& violations, std::ostream* out);

// The counts since the last reset, summed over every real-time thread.
RealtimeViolations realtimeViolations() noexcept;
void resetRealtimeViolations() noexcept;

// While it lives, allocations on the calling thread fail once `succeeding` of them went through:
// the nothrow forms return null, the others throw std::bad_alloc. With `failing` given, only that
// many fail and the later ones go through again, so that one cell in the middle of a construction
// can be made to fail.
class ScopedAllocationFailure {
public:
    static constexpr int allOfThem = -1;

    explicit ScopedAllocationFailure(int succeeding = 0, int failing = allOfThem) noexcept;
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

private:
    int previousSucceeding_;
    int previousFailing_;
};

}  // namespace harlune::test
