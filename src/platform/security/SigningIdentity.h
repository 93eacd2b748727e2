#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harlune::platform {

// The team this build of the application is signed for, set when it is built
// (-DHARLUNE_TEAM_IDENTIFIER=…); none for an unsigned build.
std::optional<std::string> signingTeamIdentifier();

// A team identifier is ten characters, each an upper-case ASCII letter or a digit. Only such a
// value may enter a code requirement, which quotes it.
bool isValidTeamIdentifier(std::string_view text);

}  // namespace harlune::platform
