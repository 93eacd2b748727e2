#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/Executor.h"

using namespace harlune::platform;
using namespace std::chrono_literals;

namespace {

// An executor that only records what is scheduled; the test runs each item itself, as late as it
// likes, the way a busy event loop does.
class RecordingExecutor final : public Executor {
public:
    struct Item {
        TimePoint due;
        Work work;
    };

    TimePoint clock{};
    std::vector<Item> scheduled;

    TimePoint now() const override { return clock; }

    // Runs the last scheduled item at `at`.
    void runLastAt(TimePoint at) {
        clock = at;
        auto work = std::move(scheduled.back().work);
        work();
    }

protected:
    void schedule(TimePoint due, Work work, std::shared_ptr<TimerHandle::State>) override {
        scheduled.push_back({due, std::move(work)});
    }
};

}  // namespace

TEST(ExecutorEvery, EachRunIsDueOneIntervalAfterThePreviousWasDueNotAfterItRan) {
    RecordingExecutor executor;
    int runs = 0;
    const auto timer = executor.every(33ms, [&] { ++runs; });
    ASSERT_EQ(executor.scheduled.back().due, TimePoint(33ms));

    // Every run starts 5 ms late; the schedule does not drift with it.
    for (int n = 1; n <= 3; ++n) {
        executor.runLastAt(executor.scheduled.back().due + 5ms);
        EXPECT_EQ(executor.scheduled.back().due, TimePoint(33ms * (n + 1)));
    }
    EXPECT_EQ(runs, 3);

    // A run more than a whole interval late counts again from then instead of catching up.
    executor.runLastAt(TimePoint(132ms + 80ms));
    EXPECT_EQ(executor.scheduled.back().due, TimePoint(212ms + 33ms));
    EXPECT_EQ(runs, 4);
}
