#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harlune::platform {

// What a bundle's seal must name to be accepted: a code identifier and a signing team. Read from
// the inline requirement text the installer writes,
//   =identifier "ID" and anchor apple generic and certificate leaf[subject.OU] = "TEAM"
// whose clauses may come in any order, each at most once. The anchor clause names a certificate
// root that has no counterpart here: it is accepted and checks nothing (see BundleManifest). Any
// other clause is refused rather than ignored, so that a requirement is never weaker than it reads.
struct CodeRequirement {
    std::string identifier;
    std::string teamIdentifier;

    bool operator==(const CodeRequirement&) const = default;

    // None, with the reason in `error`, for a text that is not inline ("="), has a clause other
    // than the three, lacks the identifier or the team, or names a team that is not valid.
    static std::optional<CodeRequirement> parse(std::string_view text, std::string& error);
};

}  // namespace harlune::platform
