// Seals a bundle and checks a seal (see BundleManifest):
//   harlune-bundle-manifest --seal --identifier ID --team TEAM PATH   (the build, on the driver bundle)
//   harlune-bundle-manifest --verify --strict -R REQUIREMENT PATH     (the install script)
// Exits with 0 when done or satisfied, 1 when the bundle fails the check or cannot be sealed, 2 on
// wrong arguments; every failure says why on standard error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/BundleManifest.h"
#include "platform/security/SigningIdentity.h"

using harlune::platform::BundleManifest;
using harlune::platform::CodeRequirement;

namespace {

int usage() {
    std::fputs("usage: harlune-bundle-manifest --seal --identifier ID --team TEAM PATH\n"
               "       harlune-bundle-manifest --verify [--strict] -R REQUIREMENT PATH\n",
               stderr);
    return 2;
}

int fail(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string_view> mode;
    std::optional<std::string> identifier, team, requirement, path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((argument == "--seal" || argument == "--verify") && !mode) {
            mode = argument;
        } else if (argument == "--strict") {
            // Every check is strict: the flag is accepted for the familiar argument shape.
        } else if (argument == "--identifier" && hasValue) {
            identifier = argv[++i];
        } else if (argument == "--team" && hasValue) {
            team = argv[++i];
        } else if (argument == "-R" && hasValue) {
            requirement = argv[++i];
        } else if (i == argc - 1 && !argument.starts_with('-')) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();

    std::string error;
    if (mode == "--seal" && identifier && team && !requirement) {
        if (!harlune::platform::isValidTeamIdentifier(*team)) {
            return fail(*path, "the team is not ten upper-case letters or digits");
        }
        return BundleManifest::seal(*path, *identifier, *team, error) ? 0 : fail(*path, error);
    }
    if (mode == "--verify" && requirement && !identifier && !team) {
        const auto parsed = CodeRequirement::parse(*requirement, error);
        if (!parsed) return fail(*path, error);
        const auto problems = BundleManifest::verify(*path, *parsed);
        return problems ? fail(*path, *problems) : 0;
    }
    return usage();
}
