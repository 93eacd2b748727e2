#include "audio/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::test {
namespace {

// Lets the pointer escape to code the optimiser cannot see, so that an allocation made only to be
// counted stays in the program (clang removes a new whose result is never used).
template <typename T>
T* escape(T* pointer) {
    asm volatile("" : : "r"(pointer) : "memory");
    return pointer;
}

// The render checks are only worth something if they see what they look for.
TEST(RealtimeChecks, CountAllocationsAndLocksOnlyOnRealtimeThreads) {
    std::mutex mutex;
    resetRealtimeViolations();
    {
        escape(std::make_unique<int>(1).get());
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtimeViolations(), RealtimeViolations{});

    {
        platform::RealtimeThreadScope realtime;
        escape(std::make_unique<int>(1).get());
        escape(std::make_unique<float[]>(16).get());
        auto* aligned = escape(new (std::align_val_t{64}) double);
        ::operator delete(aligned, std::align_val_t{64});
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtimeViolations(), (RealtimeViolations{.allocations = 3, .deallocations = 3, .mutexLocks = 1}));
}

TEST(RealtimeChecks, FailsAllocationsAfterTheGivenNumber) {
    {
        ScopedAllocationFailure failure(1);
        escape(std::make_unique<int>(1).get());
        EXPECT_EQ(escape(new (std::nothrow) int(2)), nullptr);
        EXPECT_THROW(escape(std::vector<int>(4).data()), std::bad_alloc);
    }
    EXPECT_NE(escape(std::make_unique<int>(3).get()), nullptr);

    {
        ScopedAllocationFailure failure(1, 1);  // only the second fails
        escape(std::make_unique<int>(1).get());
        EXPECT_EQ(escape(new (std::nothrow) int(2)), nullptr);
        EXPECT_NE(escape(std::make_unique<int>(3).get()), nullptr);
    }
}

}  // namespace
}  // namespace harlune::test
