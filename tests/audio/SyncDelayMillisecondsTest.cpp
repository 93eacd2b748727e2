/*
 * Runs a table of delays through wholeSyncDelayMilliseconds: halves round up, as 12.5 to 13,
 * results stop at 500, and negative or non-finite input gives 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/SyncDelayMilliseconds.h"

namespace harlune {
namespace {

TEST(SyncDelayMilliseconds, WholeMillisecondsHalvesAwayFromZeroWithinHalfASecond) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double given;
        double whole;
    };
    const std::vector<Case> cases{
        {12.5, 13},   {12.4, 12},  {0.5, 1},       {0.49, 0},  {-0.4, 0},       {-12.5, 0},
        {499.5, 500}, {800, 500},  {infinity, 0},  {-infinity, 0}, {std::nan(""), 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.given);
        const double whole = wholeSyncDelayMilliseconds(testCase.given);
        EXPECT_EQ(whole, testCase.whole);
        // EXPECT_EQ takes -0.0 as equal to 0, so the sign needs its own check for inputs such as
        // -0.4.
        EXPECT_FALSE(std::signbit(whole)) << "never a negative zero";
    }
}

}  // namespace
}  // namespace harlune
