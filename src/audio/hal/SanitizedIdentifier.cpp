#include "audio/hal/SanitizedIdentifier.h"

#include <cstddef>
#include <cstdint>

namespace harlune {

namespace {

bool isKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when its first byte starts
// none: a stray continuation byte, a truncated sequence, an overlong form, a surrogate or a value
// beyond U+10FFFF.
std::size_t scalarLength(std::string_view text, std::size_t at) {
    const auto lead = std::uint8_t(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t scalar = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = std::uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    if (scalar < smallest || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string sanitizedIdentifier(std::string_view identifier) {
    std::string result;
    result.reserve(identifier.size());
    std::size_t at = 0;
    while (at < identifier.size()) {
        const std::size_t length = scalarLength(identifier, at);
        if (length == 1 && isKept(identifier[at])) {
            result += identifier[at];
        } else {
            result += '-';
        }
        at += length == 0 ? 1 : length;
    }
    return result.empty() ? "unknown" : result;
}

}  // namespace harlune
