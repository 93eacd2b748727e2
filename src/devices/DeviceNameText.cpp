#include "devices/DeviceNameText.h"

#include <algorithm>
#include <array>

namespace harlune {

namespace {

// The UTF-8 encodings of the Unicode White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> wideSpaces{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character at the front (or the back) of `text`; 0 when none is.
std::size_t spaceLength(std::string_view text, bool atBack) {
    if (text.empty()) return 0;
    if (isAsciiSpace(atBack ? text.back() : text.front())) return 1;
    for (auto space : wideSpaces) {
        if (atBack ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trimmedWhitespace(std::string_view text) {
    while (auto length = spaceLength(text, false)) text.remove_prefix(length);
    while (auto length = spaceLength(text, true)) text.remove_suffix(length);
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

}  // namespace harlune
