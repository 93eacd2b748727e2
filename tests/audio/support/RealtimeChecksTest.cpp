#include "audio/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::test {
namespace {

// The render checks are only worth something if they see what they look for.
TEST(RealtimeChecks, CountAllocationsAndLocksOnlyOnRealtimeThreads) {
    std::mutex mutex;
    resetRealtimeViolations();
    {
        auto outside = std::make_unique<int>(1);
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtimeViolations(), RealtimeViolations{});

    {
        platform::RealtimeThreadScope realtime;
        auto single = std::make_unique<int>(1);
        auto array = std::make_unique<float[]>(16);
        auto* aligned = new (std::align_val_t{64}) double;
        ::operator delete(aligned, std::align_val_t{64});
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtimeViolations(), (RealtimeViolations{.allocations = 3, .deallocations = 3, .mutexLocks = 1}));
}

TEST(RealtimeChecks, FailsAllocationsAfterTheGivenNumber) {
    {
        ScopedAllocationFailure failure(1);
        auto first = std::make_unique<int>(1);
        EXPECT_EQ(new (std::nothrow) int(2), nullptr);
        EXPECT_THROW(std::vector<int>(4), std::bad_alloc);
    }
    EXPECT_NE(std::make_unique<int>(3), nullptr);

    {
        ScopedAllocationFailure failure(1, 1);  // only the second fails
        auto first = std::make_unique<int>(1);
        EXPECT_EQ(new (std::nothrow) int(2), nullptr);
        EXPECT_NE(std::make_unique<int>(3), nullptr);
    }
}

}  // namespace
}  // namespace harlune::test
