/*
 * Checks that formatIso8601 and parseIso8601 undo each other for whole seconds in UTC, and that
 * parsing gives no value for text in another form or for a time WallTime cannot hold.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Iso8601.h"

using namespace harlune::platform;
using namespace std::chrono;

TEST(Iso8601, FormatsUtcWithWholeSecondsAndParsesItBack) {
    struct Case {
        WallTime time;
        const char* text;
    };
    const Case cases[] = {
        {WallTime{}, "1970-01-01T00:00:00Z"},
        {WallTime{sys_days{2024y / February / 29} + 23h + 59min + 59s}, "2024-02-29T23:59:59Z"},
        {WallTime{sys_days{2026y / March / 1} + 8h + 5min + 9s}, "2026-03-01T08:05:09Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatIso8601(c.time), c.text);
        EXPECT_EQ(parseIso8601(c.text), c.time) << c.text;
    }
    // A fraction of a second is dropped, towards the past also before 1970.
    EXPECT_EQ(formatIso8601(WallTime{} + 1999ms), "1970-01-01T00:00:01Z");
    // Cutting towards zero would give 1970-01-01T00:00:00Z; rounding −0.5 s down gives −1 s, the
    // last second of 1969.
    EXPECT_EQ(formatIso8601(WallTime{} - 500ms), "1969-12-31T23:59:59Z");
}

TEST(Iso8601, RejectsAnythingButTheExactForm) {
    // 2023 has no 29 February, and second 60 is refused, so leap seconds do not parse. The sign in
    // "+024" and the dash in "0-" stand where a digit must, which a lenient number reader could
    // let through.
    for (const char* text : {"", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-00T00:00:00Z",
                             "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z",
                             "2024-01-01T00:00:00z", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00",
                             "2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00.5Z", "+024-01-01T00:00:00Z",
                             "2024-01-01T0-:00:00Z"}) {
        EXPECT_FALSE(parseIso8601(text).has_value()) << text;
    }
}

// WallTime counts nanoseconds in 64 bits, from 1677-09-21T00:12:44Z to 2262-04-11T23:47:16Z;
// a date beyond either end overflowed.
TEST(Iso8601, DatesOutsideWhatWallTimeHoldsAreRefused) {
    // 2^63 ns is about 9223372036.85 s, so 9223372036 whole seconds either side of 1970 fit and
    // one more does not.
    EXPECT_EQ(formatIso8601(*parseIso8601("1677-09-21T00:12:44Z")), "1677-09-21T00:12:44Z");
    EXPECT_EQ(formatIso8601(*parseIso8601("2262-04-11T23:47:16Z")), "2262-04-11T23:47:16Z");
    for (const char* text : {"1677-09-21T00:12:43Z", "2262-04-11T23:47:17Z", "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        EXPECT_FALSE(parseIso8601(text).has_value()) << text;
    }
}
