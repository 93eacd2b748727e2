#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace harlune {

// An integer in decimal, independent of the locale: statuses (signed, so '!obj' is 560947818 and
// -1 is -1) and object IDs in console lines, event metadata and error texts.
template <std::integral T>
std::string decimal(T value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

}  // namespace harlune
