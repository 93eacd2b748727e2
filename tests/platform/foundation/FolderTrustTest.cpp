/*
 * Builds folders, links and files on disk and checks whether judgeFolder finds that someone other
 * than the user and root could change them, then what readFileBelow returns from beneath a judged
 * folder. The judgement comes first and is handed to the read, which gives no bytes for a refused
 * folder or entry. Reasons are compared as whole strings with the path they name, so a change of
 * wording in the messages fails these tests.
 */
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

// Sets the mode with chmod because the umask takes bits away at creation: under 022, a folder
// asked for as 0775 would come out as 0755. Only the last folder gets `mode`; parents made on the
// way keep the default. A failed ASSERT_EQ leaves this function only, and the caller carries on.
void makeFolder(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

// One row for judgeAll. The expected reason is returned by `make`, not stored in the row, because
// it contains the path of a base that exists only once the row runs.
struct Case {
    const char* what;
    // Makes the folders under `base` and returns the folder to judge and the reason expected
    // (empty: none).
    std::function<std::pair<fs::path, std::string>(const fs::path& base)> make;
};

// Every row gets its own base, so modes and links set by one cannot affect the next.
void judgeAll(const std::vector<Case>& cases) {
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;  // this user's, in the system's temporary folder (root's, sticky)
        const auto [judged, expected] = row.make(folder.path());
        EXPECT_EQ(judgeFolder(judged).whyOthersCanChange.value_or(""), expected);
    }
}

// A sticky folder above is accepted while the entry below it exists and is the user's, since
// others cannot rename or remove that entry. The bit does not help when the sticky folder is
// itself the one to use, or when the entry has yet to be made.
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
             // Must still be in effect after `make` returns, because judgeFolder resolves the
             // relative path only then.
             EXPECT_EQ(::chdir(base.c_str()), 0);
             return std::pair{fs::path("./plug-ins/"), std::string()};
         }},
        {"writable by its group",
         [](const fs::path& base) {
             // 0775 is 0755 plus the group's write bit, 020, which is enough for a refusal
             // although others cannot write.
             makeFolder(base / "plug-ins", 0775);
             return std::pair{base / "plug-ins", (base / "plug-ins").string() + " is writable by its group"};
         }},
        {"writable by all, sticky",
         [](const fs::path& base) {
             // The sticky bit, 01000, protects existing entries, but 0777 still lets anyone add a
             // new one to the folder that will be used.
             makeFolder(base / "plug-ins", 01777);
             return std::pair{base / "plug-ins", (base / "plug-ins").string() + " is writable by others"};
         }},
        {"under a folder writable by all",
         [](const fs::path& base) {
             // The parent is the one named: without the sticky bit, whoever may write in it can
             // rename `plug-ins` away and put another in its place.
             makeFolder(base / "shared", 0777);
             makeFolder(base / "shared" / "plug-ins", 0755);
             return std::pair{base / "shared" / "plug-ins", (base / "shared").string() + " is writable by others"};
         }},
        {"not there yet, in a shared sticky folder, where anyone may make it",
         [](const fs::path& base) {
             // With `plug-ins` missing, another user could create it first and own it, so the
             // reason names both the missing folder and the one it would be made in.
             makeFolder(base / "shared", 01777);
             return std::pair{base / "shared" / "plug-ins", (base / "shared" / "plug-ins").string() +
                                                                " is not there yet, and " + (base / "shared").string() +
                                                                " is writable by others"};
         }},
        {"through a link of the user's to a folder in a shared one",
         [](const fs::path& base) {
             // makeFolder gives 0755 to `plug-ins` alone, so `shared`, made on the way, has to be
             // opened separately.
             makeFolder(base / "shared" / "plug-ins", 0755);
             ::chmod((base / "shared").c_str(), 0777);
             // The link and the folder holding it are the user's, so the refusal can come only
             // from following the link to where it leads.
             fs::create_directory_symlink(base / "shared" / "plug-ins", base / "link");
             return std::pair{base / "link", (base / "shared").string() + " is writable by others"};
         }},
    });
    // The working directory belongs to the whole process, so later tests would otherwise start in
    // the folder that the relative row entered.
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
    // In the first row `proj/link` leads to `shared/elsewhere`, so ".." arrives in `shared`;
    // cancelling "link/.." as text would give `proj/plugins` instead. In the third, `near` leads
    // to `own/sub`, the first ".." takes back the missing `gone`, and the second goes up to `own`.
    // Where the way cannot be followed to its end, as with `loop` and `file`, the folder reported
    // is the path as given.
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
    // `plugins` is deliberately not made in `shared`, which is why the first row expects "is not
    // there yet".
    makeFolder(base / "shared" / "elsewhere", 0755);
    ::chmod((base / "shared").c_str(), 01777);
    makeFolder(base / "own" / "sub", 0755);
    makeFolder(base / "own" / "plugins", 0755);
    std::ofstream(base / "own" / "file") << "";
    fs::create_directory_symlink(base / "shared" / "elsewhere", base / "proj" / "link");
    fs::create_directory_symlink(base / "own" / "sub", base / "proj" / "mine");
    // A relative target is read from the folder that holds the link, here `proj`, so this leads to
    // `own/sub`.
    fs::create_directory_symlink("../own/sub", base / "proj" / "near");
    // The link names itself, so following it never arrives anywhere and only a limit on links can
    // end it.
    fs::create_directory_symlink("loop", base / "loop");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FolderTrust trust = judgeFolder(base / row.judged);
        EXPECT_EQ(trust.folder, base / row.leadsTo);
        // An empty std::function tests as false, so the rows with {} expect no reason.
        EXPECT_EQ(trust.whyOthersCanChange.value_or(""), row.why ? row.why(base) : "");
    }
}

// Another user is played by a second uid, which only root can give a folder or a link.
TEST(FolderTrust, AFolderOrALinkOfAnotherUserOnTheWayIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make folders and links of another user";
    // The effective uid is 0 past the skip, so this is 4242. chown takes plain numbers, so no such
    // account has to exist.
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
             // Only the upper folder changes hands; `plug-ins` stays the user's with mode 0755 and
             // would pass by itself.
             EXPECT_EQ(::chown((base / "theirs").c_str(), other, other), 0);
             return std::pair{base / "theirs" / "plug-ins", (base / "theirs").string() + " belongs to user " +
                                                                std::to_string(other)};
         }},
        {"a link on the way, to a folder of the user's",
         [&](const fs::path& base) {
             makeFolder(base / "mine" / "plug-ins", 0755);
             fs::create_directory_symlink(base / "mine", base / "link");
             // lchown changes the link itself. chown would follow it and give `mine` away, and the
             // reason would then name the folder.
             EXPECT_EQ(::lchown((base / "link").c_str(), other, other), 0);
             return std::pair{base / "link" / "plug-ins", "the link " + (base / "link").string() +
                                                              " belongs to user " + std::to_string(other)};
         }},
    });
}

}  // namespace

namespace {

// Relative, so that it serves both to make a bundle under either folder and to name the file to
// readFileBelow.
const fs::path infoPlist = fs::path("Harlune.driver") / "Contents" / "Info.plist";

// A bundle in `plugIns` whose Info.plist holds `text`.
void makeBundle(const fs::path& plugIns, const std::string& text) {
    // The modes come from the umask, and the row that expects no refusal needs one that denies
    // writing to group and others, such as 022. Under 002 the folders would be 0775.
    fs::create_directories(plugIns / "Harlune.driver" / "Contents");
    std::ofstream(plugIns / infoPlist) << text;
}

}  // namespace

// Below the folder judged no link is followed, wherever it leads, and no entry that others could
// change is read: each of the three entries down to the file is refused so, naming it.
TEST(FolderTrust, BelowTheFolderNoLinkIsFollowed) {
    struct Row {
        const char* what;
        // Changes the user's bundle in `plugIns`; `elsewhere` holds a bundle of its own.
        std::function<void(const fs::path& plugIns, const fs::path& elsewhere)> change;
        const char* refused;  // the entry refused, under the plug-in folder; empty: none
        const char* why;
    };
    const Row rows[] = {
        {"the user's own bundle", [](const fs::path&, const fs::path&) {}, "", ""},
        {"the bundle a link",
         [](const fs::path& plugIns, const fs::path& elsewhere) {
             // The real bundle has to go before a link can take its name. The link's target is
             // also the user's and has the same modes, so being a link is the sole ground for
             // refusal.
             fs::remove_all(plugIns / "Harlune.driver");
             fs::create_directory_symlink(elsewhere / "Harlune.driver", plugIns / "Harlune.driver");
         },
         "Harlune.driver", " is a link, not followed"},
        {"Contents a link",
         [](const fs::path& plugIns, const fs::path& elsewhere) {
             fs::remove_all(plugIns / "Harlune.driver" / "Contents");
             fs::create_directory_symlink(elsewhere / "Harlune.driver" / "Contents",
                                          plugIns / "Harlune.driver" / "Contents");
         },
         "Harlune.driver/Contents", " is a link, not followed"},
        {"Info.plist a link",
         [](const fs::path& plugIns, const fs::path& elsewhere) {
             fs::remove(plugIns / infoPlist);
             fs::create_symlink(elsewhere / infoPlist, plugIns / infoPlist);
         },
         "Harlune.driver/Contents/Info.plist", " is a link, not followed"},
        {"Contents writable by others, sticky",
         [](const fs::path& plugIns, const fs::path&) {
             ::chmod((plugIns / "Harlune.driver" / "Contents").c_str(), 01777);
         },
         "Harlune.driver/Contents", " is writable by others"},
        {"Info.plist writable by others",
         [](const fs::path& plugIns, const fs::path&) { ::chmod((plugIns / infoPlist).c_str(), 0666); },
         "Harlune.driver/Contents/Info.plist", " is writable by others"},
        {"Info.plist writable by its group",
         [](const fs::path& plugIns, const fs::path&) { ::chmod((plugIns / infoPlist).c_str(), 0664); },
         "Harlune.driver/Contents/Info.plist", " is writable by its group"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        const fs::path plugIns = folder.path() / "plugins";
        const fs::path elsewhere = folder.path() / "elsewhere";
        // The two texts differ so that a link followed by mistake would show in the bytes read.
        makeBundle(plugIns, "mine");
        makeBundle(elsewhere, "elsewhere");
        row.change(plugIns, elsewhere);
        // judgeFolder has to pass `plugIns` itself in every row, since the rows change only what
        // lies below it; the refusal comes from the read.
        const FileBelow read = readFileBelow(judgeFolder(plugIns), infoPlist, 64);
        const bool refused = *row.refused != '\0';
        EXPECT_EQ(read.bytes, refused ? std::nullopt : std::optional<std::string>("mine"));
        // An empty `refused` needs its own case, because joining it to `plugIns` would still give
        // a path and not the empty text.
        EXPECT_EQ(read.whyOthersCanChange.value_or(""),
                  refused ? (plugIns / row.refused).string() + row.why : std::string());
    }
}

// What is read is the folder judged: one removed and made again at its name after the judgement,
// with a bundle of its own, is not read; one that was refused is not read either.
TEST(FolderTrust, TheFolderReadIsTheOneJudged) {
    TemporaryFolder folder;
    const fs::path plugIns = folder.path() / "plugins";
    makeBundle(plugIns, "judged");
    const FolderTrust judged = judgeFolder(plugIns);
    // Renaming keeps the judged folder and its bundle in existence while freeing the name. Reading
    // "judged" afterwards shows that the judgement holds on to the folder, not to its path, which
    // by then leads to "made since".
    fs::rename(plugIns, folder.path() / "moved");
    makeBundle(plugIns, "made since");
    EXPECT_EQ(readFileBelow(judged, infoPlist, 64).bytes, "judged");

    ::chmod(plugIns.c_str(), 0777);
    const FolderTrust refused = judgeFolder(plugIns);
    ASSERT_TRUE(refused.whyOthersCanChange);
    EXPECT_EQ(readFileBelow(refused, infoPlist, 64).bytes, std::nullopt);
    // A missing folder in one of the user's own is not refused, yet there is nothing in it to
    // read, so the result is again without bytes.
    EXPECT_EQ(readFileBelow(judgeFolder(folder.path() / "nowhere"), infoPlist, 64).bytes, std::nullopt);
}
