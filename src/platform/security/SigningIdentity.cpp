/*
 * Hands out the team identifier compiled into the program and checks the form of such identifiers.
 */
#include "platform/security/SigningIdentity.h"

#include <algorithm>

#ifndef HARLUNE_TEAM_IDENTIFIER
#define HARLUNE_TEAM_IDENTIFIER ""
#endif

namespace harlune::platform {

std::optional<std::string> signingTeamIdentifier() {
    const std::string_view team = HARLUNE_TEAM_IDENTIFIER;
    if (team.empty()) return std::nullopt;
    return std::string(team);
}

bool isValidTeamIdentifier(std::string_view text) {
    // Explicit ASCII ranges keep the answer independent of the locale, unlike std::isupper.
    return text.size() == 10 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace harlune::platform
