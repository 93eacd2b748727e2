#pragma once

#include <string>
#include <string_view>

// Text rules for device names and UIDs shared by the device manager and the routing helpers.
namespace harlune {

// The name without the white space and line ends (Unicode White_Space) at either end.
std::string_view trimmedWhitespace(std::string_view text);

// ASCII letters lower-cased, every other byte kept. The words the device names are matched
// against are ASCII, so this is all the matching needs.
std::string asciiLowercased(std::string_view text);

}  // namespace harlune
