/*
 * Converts between WallTime and fixed-width UTC text, handling the digits with to_chars and
 * from_chars, which ignore the locale. Formatting splits the time into a day and a time of day.
 * Parsing checks the layout, then the digits, then the calendar and clock ranges, and last whether
 * the result fits, giving nullopt at the first check that fails.
 */
#include "platform/foundation/Iso8601.h"

#include <charconv>

namespace harlune::platform {

namespace {

using namespace std::chrono;

void appendPadded(std::string& out, long long value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // 5 at width 2 gets one zero, "05"; a value wider than `width` gets none and is written whole.
    out.append(static_cast<std::size_t>(std::max<long long>(0, width - (end - digits))), '0');
    out.append(digits, end);
}

// Reads exactly `width` decimal digits at `at`.
std::optional<int> readDigits(std::string_view text, std::size_t at, std::size_t width) {
    int value = 0;
    // The caller must have made sure that `width` characters exist from `at`.
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + width, value);
    // "1x" stops one character short and fails on `end`; "-5" fills the width as a valid number,
    // so the sign needs its own test.
    if (error != std::errc{} || end != first + width || *first == '+' || *first == '-') return std::nullopt;
    return value;
}

}  // namespace

std::string formatIso8601(WallTime time) {
    // floor also rounds down before 1970, where a cast would round towards zero: half a second
    // before the epoch becomes -1 s, thus day -1 and 23:59:59.
    const auto secondsSinceEpoch = floor<seconds>(time);
    const auto day = floor<days>(secondsSinceEpoch);
    const year_month_day date{day};
    const hh_mm_ss clock{secondsSinceEpoch - day};
    std::string out;
    out.reserve(20);
    appendPadded(out, int(date.year()), 4);
    out += '-';
    appendPadded(out, unsigned(date.month()), 2);
    out += '-';
    appendPadded(out, unsigned(date.day()), 2);
    out += 'T';
    appendPadded(out, clock.hours().count(), 2);
    out += ':';
    appendPadded(out, clock.minutes().count(), 2);
    out += ':';
    appendPadded(out, clock.seconds().count(), 2);
    out += 'Z';
    return out;
}

std::optional<WallTime> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    // The length check above keeps these fixed offsets inside the text.
    const auto y = readDigits(text, 0, 4), mo = readDigits(text, 5, 2), d = readDigits(text, 8, 2);
    const auto h = readDigits(text, 11, 2), mi = readDigits(text, 14, 2), s = readDigits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
    // ok() turns away dates such as 30 February; a leap second written as 60 is refused as well.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    // Four-digit years reach far beyond what WallTime holds (about 1678 to 2262); the date is
    // checked in seconds, where it cannot overflow, before it becomes a WallTime.
    constexpr auto earliest = duration_cast<seconds>(WallTime::duration::min());
    // duration_cast truncates towards zero, so both bounds lie within the range and a value
    // between them converts without overflow.
    constexpr auto latest = duration_cast<seconds>(WallTime::duration::max());
    const auto since = (sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s}).time_since_epoch();
    if (since < earliest || since > latest) return std::nullopt;
    return WallTime{since};
}

}  // namespace harlune::platform
