#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <vector>

namespace harlune {

// An integer in decimal, independent of the locale: statuses (signed, so '!obj' is 560947818 and
// -1 is -1) and object IDs in console lines, event metadata and error texts.
template <std::integral T>
std::string decimal(T value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// Integers in decimal joined with "," (device IDs in event metadata); empty for none.
template <std::integral T>
std::string decimalList(const std::vector<T>& values) {
    std::string joined;
    for (const auto value : values) {
        if (!joined.empty()) joined += ',';
        joined += decimal(value);
    }
    return joined;
}

}  // namespace harlune
