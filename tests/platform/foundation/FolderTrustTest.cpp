#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/foundation/FolderTrust.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

void makeFolder(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

struct Case {
    const char* what;
    // Makes the folders under `base` and returns the folder to judge and the reason expected
    // (empty: none).
    std::function<std::pair<fs::path, std::string>(const fs::path& base)> make;
};

void judgeAll(const std::vector<Case>& cases) {
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;  // this user's, in the system's temporary folder (root's, sticky)
        const auto [judged, expected] = row.make(folder.path());
        EXPECT_EQ(judgeFolder(judged).whyOthersCanChange.value_or(""), expected);
    }
}

TEST(FolderTrust, OnlyTheUserAndRootMayChangeTheFolderOrOneAboveIt) {
    judgeAll({
        {"the user's own, under the shared temporary folder",
         [](const fs::path& base) {
             makeFolder(base / "plug-ins", 0755);
             return std::pair{base / "plug-ins", std::string()};
         }},
        {"not there yet, in a folder of the user's",
         [](const fs::path& base) { return std::pair{base / "a" / "plug-ins", std::string()}; }},
        {"relative, with a trailing slash and a dot", [](const fs::path& base) {
             makeFolder(base / "plug-ins", 0755);
             EXPECT_EQ(::chdir(base.c_str()), 0);
             return std::pair{fs::path("./plug-ins/"), std::string()};
         }},
        {"writable by its group",
         [](const fs::path& base) {
             makeFolder(base / "plug-ins", 0775);
             return std::pair{base / "plug-ins", (base / "plug-ins").string() + " is writable by its group"};
         }},
        {"writable by all, sticky",
         [](const fs::path& base) {
             makeFolder(base / "plug-ins", 01777);
             return std::pair{base / "plug-ins", (base / "plug-ins").string() + " is writable by others"};
         }},
        {"under a folder writable by all",
         [](const fs::path& base) {
             makeFolder(base / "shared", 0777);
             makeFolder(base / "shared" / "plug-ins", 0755);
             return std::pair{base / "shared" / "plug-ins", (base / "shared").string() + " is writable by others"};
         }},
        {"not there yet, in a shared sticky folder, where anyone may make it",
         [](const fs::path& base) {
             makeFolder(base / "shared", 01777);
             return std::pair{base / "shared" / "plug-ins", (base / "shared" / "plug-ins").string() +
                                                                " is not there yet, and " + (base / "shared").string() +
                                                                " is writable by others"};
         }},
        {"through a link of the user's to a folder in a shared one",
         [](const fs::path& base) {
             makeFolder(base / "shared" / "plug-ins", 0755);
             ::chmod((base / "shared").c_str(), 0777);
             fs::create_directory_symlink(base / "shared" / "plug-ins", base / "link");
             return std::pair{base / "link", (base / "shared").string() + " is writable by others"};
         }},
    });
    EXPECT_EQ(::chdir("/"), 0);
}

// The path is judged as the system resolves it, and the folder judged is the one to use: ".."
// after a link goes up from where the link leads, not back over the link's name.
TEST(FolderTrust, TheFolderIsJudgedWhereThePathLeads) {
    struct Row {
        const char* what;
        const char* judged;  // under the base
        const char* leadsTo;
        std::function<std::string(const fs::path& base)> why;  // empty: none
    };
    const Row rows[] = {
        {"a link of the user's to a folder in a shared sticky one, then up", "proj/link/../plugins", "shared/plugins",
         [](const fs::path& base) {
             return (base / "shared" / "plugins").string() + " is not there yet, and " + (base / "shared").string() +
                    " is writable by others";
         }},
        {"a link of the user's to a folder of the user's, then up", "proj/mine/../plugins", "own/plugins", {}},
        {"a relative link, and a name not there followed by ..", "proj/near/gone/../../plugins", "own/plugins", {}},
        {"links that lead to each other", "loop/plugins", "loop/plugins",
         [](const fs::path& base) { return "too many links on the way to " + (base / "loop" / "plugins").string(); }},
        {"a file on the way", "own/file/plugins", "own/file/plugins",
         [](const fs::path& base) { return (base / "own" / "file").string() + " is not a folder"; }},
    };
    TemporaryFolder folder;
    const fs::path base = folder.path();
    makeFolder(base / "proj", 0755);
    makeFolder(base / "shared" / "elsewhere", 0755);
    ::chmod((base / "shared").c_str(), 01777);
    makeFolder(base / "own" / "sub", 0755);
    makeFolder(base / "own" / "plugins", 0755);
    std::ofstream(base / "own" / "file") << "";
    fs::create_directory_symlink(base / "shared" / "elsewhere", base / "proj" / "link");
    fs::create_directory_symlink(base / "own" / "sub", base / "proj" / "mine");
    fs::create_directory_symlink("../own/sub", base / "proj" / "near");
    fs::create_directory_symlink("loop", base / "loop");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FolderTrust trust = judgeFolder(base / row.judged);
        EXPECT_EQ(trust.folder, base / row.leadsTo);
        EXPECT_EQ(trust.whyOthersCanChange.value_or(""), row.why ? row.why(base) : "");
    }
}

// Another user is played by a second uid, which only root can give a folder or a link.
TEST(FolderTrust, AFolderOrALinkOfAnotherUserOnTheWayIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make folders and links of another user";
    const uid_t other = ::geteuid() + 4242;
    judgeAll({
        {"the folder",
         [&](const fs::path& base) {
             makeFolder(base / "plug-ins", 0755);
             EXPECT_EQ(::chown((base / "plug-ins").c_str(), other, other), 0);
             return std::pair{base / "plug-ins", (base / "plug-ins").string() + " belongs to user " +
                                                     std::to_string(other)};
         }},
        {"a folder above it",
         [&](const fs::path& base) {
             makeFolder(base / "theirs" / "plug-ins", 0755);
             EXPECT_EQ(::chown((base / "theirs").c_str(), other, other), 0);
             return std::pair{base / "theirs" / "plug-ins", (base / "theirs").string() + " belongs to user " +
                                                                std::to_string(other)};
         }},
        {"a link on the way, to a folder of the user's",
         [&](const fs::path& base) {
             makeFolder(base / "mine" / "plug-ins", 0755);
             fs::create_directory_symlink(base / "mine", base / "link");
             EXPECT_EQ(::lchown((base / "link").c_str(), other, other), 0);
             return std::pair{base / "link" / "plug-ins", "the link " + (base / "link").string() +
                                                              " belongs to user " + std::to_string(other)};
         }},
    });
}

}  // namespace
