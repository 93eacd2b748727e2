#pragma once

#include <string>
#include <string_view>

namespace harlune {

// An identifier made safe for a Core Audio object name: each Unicode scalar of the UTF-8 text that
// is an ASCII letter, digit, "-", "_" or "." is kept, every other scalar becomes one "-", and so does
// every byte that is not part of a well-formed UTF-8 sequence. An empty result is "unknown".
std::string sanitizedIdentifier(std::string_view identifier);

}  // namespace harlune
