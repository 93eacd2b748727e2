#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/FileContents.h"
#include "platform/security/BundleManifest.h"

// Driver bundles for the installer's tests, and what a test compares them by.
namespace harlune::testsupport {

inline const std::string testTeam = "ABCDE12345";

// A driver bundle of the given version with one more file, sealed for `team`.
inline void makeDriverBundle(const std::filesystem::path& bundle, const std::string& version,
                             const std::string& team = testTeam) {
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    writeFile(bundle / "Contents" / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleVersion</key><string>" + version + "</string></dict></plist>\n");
    writeFile(bundle / "Contents" / "Resources" / ("only-in-" + version), version);
    std::string error;
    EXPECT_TRUE(platform::BundleManifest::seal(bundle, "org.fenwold.harlune.driver", team, error)) << error;
}

// Every entry below `root` by its path: a file's content, a folder as "/", a link as "-> target".
// Empty when nothing is there.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(root, error))) return {{".", "-> " + fs::read_symlink(root).string()}};
    if (!fs::exists(root, error)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto path = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) {
            entries[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[path] = "/";
        } else {
            entries[path] = readFile(entry.path());
        }
    }
    return entries;
}

// The install script's staging folders left in `folder`.
inline std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(".harlune-install.")) found.push_back(entry.path());
    }
    return found;
}

}  // namespace harlune::testsupport
