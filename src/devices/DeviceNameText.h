#pragma once

#include <compare>
#include <string>
#include <string_view>

// Text rules for device names and UIDs shared by the device manager and the routing helpers.
namespace harlune {

// The name without the white space and line ends (Unicode White_Space) at either end.
std::string_view trimmedWhitespace(std::string_view text);

// ASCII letters lower-cased, every other byte kept. The words the device names are matched
// against are ASCII, so this is all the matching needs.
std::string asciiLowercased(std::string_view text);

// The one collation the engine sorts names with, case-insensitive and locale-independent: letters
// compare without regard to ASCII case, everything else by code point (UTF-8 byte order). This is
// the single place to swap in a locale-aware collation.
std::weak_ordering compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);

}  // namespace harlune
