/*
 * Checks where per-user folders are looked up and how a private temporary folder is chosen, by
 * changing environment variables and comparing the paths returned. ScopedEnvironment objects hold
 * each setting for one scope and put the previous value back at its end, so the order and nesting
 * of their declarations matter. The temporary folder test runs in steps that build on each other:
 * the fallback path obtained once the per-user name is a link is the one expected in the later
 * cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/StandardDirectories.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::ScopedEnvironment;
using harlune::testsupport::TemporaryFolder;

TEST(StandardDirectories, FollowTheXdgVariablesElseHomeAndIgnoreRelativeValues) {
    const ScopedEnvironment home("HOME", "/home/ada");
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
        const ScopedEnvironment data("XDG_DATA_HOME", "/data");
        const ScopedEnvironment cache("XDG_CACHE_HOME", "/cache");
        EXPECT_EQ(userConfigDirectory(), std::filesystem::path("/cfg"));
        EXPECT_EQ(userDataDirectory(), std::filesystem::path("/data"));
        EXPECT_EQ(userCacheDirectory(), std::filesystem::path("/cache"));
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "relative/cfg");
        const ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        const ScopedEnvironment cache("XDG_CACHE_HOME", "relative/cache");
        EXPECT_EQ(userConfigDirectory(), std::filesystem::path("/home/ada/.config"));
        EXPECT_EQ(userDataDirectory(), std::filesystem::path("/home/ada/.local/share"));
        EXPECT_EQ(userCacheDirectory(), std::filesystem::path("/home/ada/.cache"));
    }
    // Shadows the outer HOME setting; destruction in reverse order brings back "/home/ada" first,
    // then the value from before the test.
    const ScopedEnvironment noHome("HOME", std::nullopt);
    const ScopedEnvironment noData("XDG_DATA_HOME", std::nullopt);
    const ScopedEnvironment noCache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(userDataDirectory(), std::nullopt);
    EXPECT_EQ(userCacheDirectory(), std::nullopt);
}

namespace {
// Uses lstat so that a link is reported itself, not its target. The mask keeps the set-ID and
// sticky bits too, so comparing with 0700 also proves those are clear.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
}  // namespace

// Another user may have created the predictable per-user name first: a folder of theirs, a folder
// that others can enter, or a link to somewhere else must all be refused.
TEST(StandardDirectories, PrivateTemporaryFolderIsOwnedByThisUserAndClosedToOthers) {
    TemporaryFolder tmp;
    const ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
    const auto perUser = tmp.path() / ("harlune-" + std::to_string(::geteuid()));

    EXPECT_EQ(privateTemporaryDirectory(), perUser);
    EXPECT_EQ(permissions(perUser), 0700u);

    std::filesystem::remove(perUser);
    std::filesystem::create_directory(tmp.path() / "elsewhere");
    std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", perUser);
    const auto instead = privateTemporaryDirectory();
    EXPECT_NE(instead, perUser);
    EXPECT_EQ(instead.parent_path(), tmp.path());
    EXPECT_EQ(permissions(instead), 0700u);
    // An entry here would mean that the link had been followed.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "elsewhere"));

    for (const bool foreignOwner : {false, true}) {
        if (foreignOwner && ::geteuid() != 0) continue;  // only root can hand a folder to another user
        // Removes the link on the first pass and the 0755 folder on the second; remove takes a
        // folder only if it is empty.
        std::filesystem::remove(perUser);
        ASSERT_EQ(::mkdir(perUser.c_str(), 0700), 0);
        if (foreignOwner) {
            ASSERT_EQ(::chown(perUser.c_str(), ::geteuid() + 1, ::getegid()), 0);
        } else {
            // Set by chmod because the umask could strip bits from a mode given to mkdir.
            ASSERT_EQ(::chmod(perUser.c_str(), 0755), 0);
        }
        EXPECT_EQ(privateTemporaryDirectory(), instead) << "foreign owner: " << foreignOwner;
    }
}
