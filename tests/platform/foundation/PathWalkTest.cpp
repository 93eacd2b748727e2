#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/PathWalk.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::TemporaryFolder;

namespace harlune::platform {
void PrintTo(const PathWalk::Step& step, std::ostream* out) { *out << step.folder << " : " << step.entry; }
}  // namespace harlune::platform

namespace fs = std::filesystem;

namespace {

ino_t inode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A judge that lets everything be followed, after `meanwhile` ran for the entry shown.
PathWalk::Judge allowing(std::function<void(const fs::path& entry)> meanwhile = {}) {
    return [meanwhile](const fs::path& entry, const struct stat&, const struct stat&) -> std::optional<std::string> {
        if (meanwhile) meanwhile(entry);
        return std::nullopt;
    };
}

// The walk reaches the folder the system would, and what it judged is what it follows, whatever is
// put in an entry's place between its open and its follow.
TEST(PathWalk, ReachesTheFolderTheSystemResolves) {
    struct Row {
        const char* what;
        // Makes what the row needs under `base`; the path to walk.
        std::function<fs::path(const fs::path& base)> make;
        // Runs as each entry is judged, with the base and the entry.
        std::function<void(const fs::path& base, const fs::path& entry)> meanwhile;
        // The folder reached, under the base, as it is named once the walk is done; empty for none.
        const char* reaches;
        // The refusal, with "BASE" for the base; empty for none.
        std::string refusal;
    };
    const auto chain = [](const fs::path& base, int links) {
        fs::create_directory(base / "end");
        for (int n = links; n >= 1; --n) {
            fs::create_directory_symlink(n == links ? fs::path("end") : fs::path("l" + std::to_string(n + 1)),
                                         base / ("l" + std::to_string(n)));
        }
        return base / "l1";
    };
    const Row rows[] = {
        {"\"..\" at / stays at /",
         [](const fs::path& base) {
             fs::create_directory(base / "a");
             return "/../.." / base.relative_path() / "a";
         },
         {}, "a", ""},
        {"40 links in a row", [&](const fs::path& base) { return chain(base, 40); }, {}, "end", ""},
        {"41 links in a row", [&](const fs::path& base) { return chain(base, 41); }, {}, "",
         "too many links on the way to BASE/l1"},
        {"a folder renamed between its open and its follow, another made at its name",
         [](const fs::path& base) {
             fs::create_directories(base / "a" / "sub");
             return base / "a" / "sub";
         },
         [](const fs::path& base, const fs::path& entry) {
             if (entry != base / "a") return;
             fs::rename(base / "a", base / "moved");
             fs::create_directories(base / "a" / "sub");
         },
         "moved/sub", ""},
        {"a link pointed elsewhere between its open and its follow",
         [](const fs::path& base) {
             fs::create_directory(base / "first");
             fs::create_directory(base / "second");
             fs::create_directory_symlink("first", base / "link");
             return base / "link";
         },
         [](const fs::path& base, const fs::path& entry) {
             if (entry != base / "link" || !fs::is_symlink(base / "link")) return;
             fs::remove(base / "link");
             fs::create_directory_symlink("second", base / "link");
         },
         "first", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        const fs::path base = folder.path();
        const fs::path walked = row.make(base);
        const PathWalk walk(walked, allowing([&](const fs::path& entry) {
                                if (row.meanwhile) row.meanwhile(base, entry);
                            }));
        std::string refusal = row.refusal;
        if (const auto at = refusal.find("BASE"); at != std::string::npos) refusal.replace(at, 4, base.string());
        EXPECT_EQ(walk.refusal().value_or(""), refusal);
        if (std::string(row.reaches).empty()) {
            EXPECT_EQ(walk.folder(), -1);
            continue;
        }
        ASSERT_TRUE(walk.complete());
        struct stat reached {};
        ASSERT_EQ(::fstat(walk.folder(), &reached), 0);
        EXPECT_EQ(reached.st_ino, inode(base / row.reaches));
        EXPECT_EQ(walk.reachedInfo().st_ino, reached.st_ino);
    }
}

// The judge is told the folder that holds each entry, whose writers could rename it: for "/" its
// own, for ".." the folder above the one it names, else the folder reached so far.
TEST(PathWalk, TellsTheJudgeTheFolderThatHoldsEachEntry) {
    TemporaryFolder folder;
    const fs::path base = folder.path();
    fs::create_directories(base / "a" / "b");
    fs::create_directory(base / "c");
    fs::create_directory_symlink(base / "c", base / "a" / "b" / "absolute");
    std::multimap<std::string, ino_t> in;
    const PathWalk walk(base / "a" / "b" / ".." / "b" / "absolute",
                        [&](const fs::path& entry, const struct stat&, const struct stat& holder) {
                            in.emplace(entry.string(), holder.st_ino);
                            return std::optional<std::string>();
                        });
    ASSERT_FALSE(walk.refusal()) << *walk.refusal();
    EXPECT_EQ(walk.reached(), base / "c");

    const auto told = [&](const fs::path& entry) {
        std::vector<ino_t> holders;
        for (auto [at, end] = in.equal_range(entry.string()); at != end; ++at) holders.push_back(at->second);
        return holders;
    };
    const ino_t root = inode("/");
    EXPECT_EQ(told("/"), (std::vector<ino_t>{root, root})) << "at the start and after the absolute link";
    EXPECT_EQ(told(base / "a"), (std::vector<ino_t>{inode(base), inode(base)})) << "named, then as \"..\"";
    EXPECT_EQ(told(base / "a" / "b"), (std::vector<ino_t>{inode(base / "a"), inode(base / "a")}));
    EXPECT_EQ(told(base / "a" / "b" / "absolute"), std::vector<ino_t>{inode(base / "a" / "b")});
}

// A change of any entry the walk looked up may change where the path leads: it hands them all over,
// each link of a chain, the entry refused, and the first one not there.
TEST(PathWalk, HandsOverEveryEntryItLookedUp) {
    TemporaryFolder folder;
    const fs::path base = fs::canonical(folder.path());
    fs::create_directories(base / "a");
    fs::create_directory(base / "c");
    fs::create_directory_symlink(base / "a", base / "mid");
    fs::create_directory_symlink("mid", base / "way");
    const auto wayTo = [](const fs::path& folder) {
        std::vector<PathWalk::Step> steps;
        fs::path at = "/";
        for (const auto& name : folder.relative_path()) {
            steps.push_back({at, name.string()});
            at /= name;
        }
        return steps;
    };
    const auto joined = [](std::vector<PathWalk::Step> steps, const std::vector<PathWalk::Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };

    const PathWalk walk(base / "c" / ".." / "way" / "plugins" / "x", allowing());
    ASSERT_FALSE(walk.refusal()) << *walk.refusal();
    EXPECT_EQ(walk.followed(),
              joined(joined(wayTo(base / "c"), {{base, "way"}, {base, "mid"}}), wayTo(base / "a" / "plugins")))
        << "\"..\" and \"/\" are not entries; \"x\", after one not there, is not looked up";

    const PathWalk refused(base / "way" / "plugins", [](const fs::path& entry, const struct stat&,
                                                        const struct stat&) -> std::optional<std::string> {
        if (entry.filename() == "mid") return "refused";
        return std::nullopt;
    });
    EXPECT_EQ(refused.followed(), joined(wayTo(base / "way"), {{base, "mid"}}));
}

}  // namespace
