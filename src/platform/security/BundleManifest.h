#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/security/CodeRequirement.h"

namespace harlune::platform {

// A bundle's seal, in place of the code signature of the system the driver bundle was designed
// for: a file inside the bundle that names the code identifier and the team, lists every folder
// and holds the SHA-256 of every other file. Checking it proves that the bundle's tree is exactly
// the sealed one (integrity) and which identifier and team the seal names (identity). It proves
// nothing about who wrote it: anyone who can write a bundle can seal it for any team.
//
// The file, "Contents/CodeManifest", is UTF-8 text, one entry a line:
//   identifier org.fenwold.harlune.driver
//   team ABCDE12345
//   folder <path below the bundle, "/"-separated>
//   sha256 <64 lower-case hex digits> <path below the bundle, "/"-separated>
// with the folders, then the files, sorted by path. A bundle may hold only folders and regular
// files.
struct BundleManifest {
    static constexpr const char* location = "Contents/CodeManifest";

    std::string identifier;
    std::string teamIdentifier;
    std::set<std::string> folders;               // paths below the bundle
    std::map<std::string, std::string> digests;  // path below the bundle -> hex SHA-256

    bool operator==(const BundleManifest&) const = default;

    std::string text() const;
    // None, with the reason in `error`, for text that is not a manifest.
    static std::optional<BundleManifest> parse(const std::string& text, std::string& error);

    // The manifest of the bundle's current folders and files (the manifest itself left out); none,
    // with the reason in `error`, when a file cannot be read or the bundle holds something else.
    static std::optional<BundleManifest> measure(const std::filesystem::path& bundle, std::string identifier,
                                                 std::string teamIdentifier, std::string& error);

    // Writes the seal of the bundle's current tree; false, with the reason in `error`, when that
    // fails.
    static bool seal(const std::filesystem::path& bundle, const std::string& identifier,
                     const std::string& teamIdentifier, std::string& error);
    // Whether the bundle is sealed, unchanged since, and its seal names what `requirement` asks
    // for. None when it is; else every reason it is not, one a line.
    static std::optional<std::string> verify(const std::filesystem::path& bundle, const CodeRequirement& requirement);
};

}  // namespace harlune::platform
