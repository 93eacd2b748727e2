/*
 * Converts UUIDs and UTC times to and from one fixed text form each. The uuid library handles the
 * UUIDs, while dates go through charconv and chrono, so no locale or time zone setting takes part.
 * Both readers return none for malformed text.
 */
#include "diagnostics/UuidAndDateText.h"

#include <uuid/uuid.h>

#include <charconv>

namespace harlune {

std::string makeUuidText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters and the terminating zero.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::optional<std::string> canonicalUuidText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    // A string_view need not end in a zero, which uuid_parse relies on.
    const std::string terminated(text);
    uuid_t uuid;
    if (uuid_parse(terminated.c_str(), uuid) != 0) return std::nullopt;
    char canonical[37];
    uuid_unparse_upper(uuid, canonical);
    return std::string(canonical);
}

namespace {

void appendPadded(std::string& out, long long value, int width) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    // Pads 7 to "07" at width 2; a value longer than the width is written whole.
    for (auto length = end - digits; length < width; ++length) out.push_back('0');
    out.append(digits, end);
}

// The number of `width` digits at `position`, or none when any of them is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t position, std::size_t width) {
    int value = 0;
    const char* first = text.data() + position;
    auto [end, ec] = std::from_chars(first, first + width, value);
    // from_chars stops early on "1x", hence the check of the end, and accepts "-5", hence the
    // check of the sign. The caller must make sure that the whole field lies inside the text.
    if (ec != std::errc{} || end != first + width || *first == '-' || *first == '+') return std::nullopt;
    return value;
}

}  // namespace

std::string iso8601Text(platform::WallTime time) {
    using namespace std::chrono;
    // floor rounds towards the past, so half a second before 1970 gives 23:59:59 of the day
    // before, not midnight.
    const auto second = floor<seconds>(time);
    const auto day = floor<days>(second);
    const year_month_day date(day);
    const hh_mm_ss clock(second - day);
    std::string out;
    out.reserve(20);
    appendPadded(out, int(date.year()), 4);
    out.push_back('-');
    appendPadded(out, unsigned(date.month()), 2);
    out.push_back('-');
    appendPadded(out, unsigned(date.day()), 2);
    out.push_back('T');
    appendPadded(out, clock.hours().count(), 2);
    out.push_back(':');
    appendPadded(out, clock.minutes().count(), 2);
    out.push_back(':');
    appendPadded(out, clock.seconds().count(), 2);
    out.push_back('Z');
    return out;
}

std::optional<platform::WallTime> parseIso8601(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    // A leap second written as 60 is refused.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    // Catches month 13 and days such as 30 February, which pass the digit checks.
    if (!date.ok()) return std::nullopt;
    return platform::WallTime(sys_days(date)) + hours(*h) + minutes(*mi) + seconds(*s);
}

}  // namespace harlune
