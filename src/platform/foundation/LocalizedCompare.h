#pragma once

#include <compare>
#include <string_view>

namespace harlune::platform {

// The user's language's order of two UTF-8 texts, ignoring letter case but not accents: "Éclair"
// sorts before "Zoom", "é" and "É" are equivalent, "e" and "é" are not. The language is the one
// the environment names (LC_ALL, LC_MESSAGES, LANG); the C and POSIX locales, which name none,
// get the common order of all languages.
std::weak_ordering compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);

}  // namespace harlune::platform
