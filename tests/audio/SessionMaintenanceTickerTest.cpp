#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/SessionMaintenanceTicker.h"
#include "platform/dispatch/ManualLoop.h"

namespace harlune {
namespace {

using platform::TimerHandle;

class SessionMaintenanceTickerTest : public ::testing::Test {
protected:
    // Joins a member that counts its ticks under `name`.
    TimerHandle join(const std::string& name) {
        return ticker->join([this, name] { ++ticks[name]; });
    }

    platform::ManualLoop loop;
    std::shared_ptr<SessionMaintenanceTicker> ticker = SessionMaintenanceTicker::create(loop);
    std::map<std::string, int> ticks;
};

TEST_F(SessionMaintenanceTickerTest, ManyMembersTickOnOneTimerThatRunsOnlyWhileSomeoneIsJoined) {
    EXPECT_EQ(loop.pendingCount(), 0u);
    std::vector<TimerHandle> members;
    for (int i = 0; i < 50; ++i) members.push_back(join("m" + std::to_string(i)));
    EXPECT_EQ(loop.pendingCount(), 1u);

    EXPECT_EQ(loop.advance(platform::seconds(10)), 40u) << "one run per beat, however many members";
    EXPECT_EQ(ticks["m0"], 40);
    EXPECT_EQ(ticks["m49"], 40);

    loop.advance(platform::seconds(0.1));
    const TimerHandle late = join("late");
    loop.advance(SessionMaintenanceTicker::interval);
    EXPECT_EQ(ticks["late"], 1) << "from the next beat, within one interval";

    for (const auto& member : members) member.cancel();
    late.cancel();
    EXPECT_FALSE(late.isActive());
    loop.advance(SessionMaintenanceTicker::interval);
    EXPECT_EQ(ticks["m0"], 41) << "a member that left ticks no more";
    EXPECT_EQ(loop.pendingCount(), 0u) << "the beat after the last member left stopped the timer";

    join("again");
    loop.advance(SessionMaintenanceTicker::interval);
    EXPECT_EQ(ticks["again"], 1);
}

// A session's tick may rebuild it (it leaves and joins again) or release another session.
TEST_F(SessionMaintenanceTickerTest, ATickMayLeaveAndJoinDuringTheBeat) {
    TimerHandle first;
    TimerHandle second;
    first = ticker->join([&] {
        ++ticks["first"];
        second.cancel();
        first.cancel();
        first = ticker->join([&] { ++ticks["rebuilt"]; });
    });
    second = join("second");

    loop.advance(SessionMaintenanceTicker::interval);
    EXPECT_EQ(ticks["first"], 1);
    EXPECT_EQ(ticks["second"], 0) << "released before its turn";
    EXPECT_EQ(ticks["rebuilt"], 0) << "joined during the beat: from the next one";

    loop.advance(SessionMaintenanceTicker::interval);
    EXPECT_EQ(ticks["first"], 1);
    EXPECT_EQ(ticks["rebuilt"], 1);
}

TEST_F(SessionMaintenanceTickerTest, ATickerThatIsGoneRunsNothing) {
    join("member");
    ticker.reset();
    EXPECT_EQ(loop.advance(platform::seconds(1)), 0u);
    EXPECT_EQ(ticks["member"], 0);
}

}  // namespace
}  // namespace harlune
