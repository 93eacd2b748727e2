/*
 * Turns the text of a requirement into an identifier and a team, and refuses whatever it does not
 * recognise. parse() consumes the text from the front, one clause at a time with a separator
 * between them, until nothing is left. takeQuoted() moves the same view forward, past the closing
 * quotation mark, so parse() carries on right behind the value.
 */
#include "platform/security/CodeRequirement.h"

#include "platform/security/SigningIdentity.h"

namespace harlune::platform {

namespace {

// This clause and the team's include the opening quotation mark, which takeQuoted() expects to be
// gone already.
constexpr std::string_view identifierClause = "identifier \"";
constexpr std::string_view teamClause = "certificate leaf[subject.OU] = \"";
constexpr std::string_view anchorClause = "anchor apple generic";
constexpr std::string_view separator = " and ";

// The quoted value at the front of `text` (after an opening quotation mark already taken), removed
// from it with its closing mark; none when it is empty or unterminated or holds a backslash.
std::optional<std::string> takeQuoted(std::string_view& text) {
    const auto end = text.find('"');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    const auto value = text.substr(0, end);
    if (value.find('\\') != std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
    return std::string(value);
}

}  // namespace

std::optional<CodeRequirement> CodeRequirement::parse(std::string_view text, std::string& error) {
    if (!text.starts_with('=')) {
        error = "the requirement must be given inline, beginning with \"=\"";
        return std::nullopt;
    }
    text.remove_prefix(1);
    std::optional<std::string> identifier;
    std::optional<std::string> team;
    bool anchor = false;
    for (bool first = true; !text.empty(); first = false) {
        if (!first) {
            if (!text.starts_with(separator)) {
                error = "unexpected text in the requirement: " + std::string(text);
                return std::nullopt;
            }
            // A clause must follow: a text that ends in " and " leaves an empty rest here, which
            // matches no clause and is refused.
            text.remove_prefix(separator.size());
        }
        // The optional also serves as the mark that the clause was seen, so a repeated one drops
        // through to the last branch.
        if (text.starts_with(identifierClause) && !identifier) {
            text.remove_prefix(identifierClause.size());
            identifier = takeQuoted(text);
            if (!identifier) {
                error = "the requirement's identifier is not a quoted name";
                return std::nullopt;
            }
        } else if (text.starts_with(teamClause) && !team) {
            text.remove_prefix(teamClause.size());
            team = takeQuoted(text);
            if (!team || !isValidTeamIdentifier(*team)) {
                error = "the requirement's team is not ten upper-case letters or digits";
                return std::nullopt;
            }
        } else if (text.starts_with(anchorClause) && !anchor) {
            text.remove_prefix(anchorClause.size());
            anchor = true;
        } else {
            error = "unsupported or repeated clause in the requirement: " + std::string(text);
            return std::nullopt;
        }
    }
    // The text "=" alone skips the loop and is refused here. The anchor is not asked for, so a
    // requirement without it passes.
    if (!identifier || !team) {
        error = "the requirement must name both an identifier and a team";
        return std::nullopt;
    }
    return CodeRequirement{std::move(*identifier), std::move(*team)};
}

}  // namespace harlune::platform
