#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/OtherUser.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

using namespace testsupport;
using namespace harlune::testsupport;
namespace fs = std::filesystem;

// The watch restarts the audio system from a thread of its own, which the tests wait for. To show
// that something asked nothing, or that one request asked no second restart, a test then makes a
// change that asks nothing but makes the watch look, and counts once that look is done: a restart
// due to anything before would have come by then, since the watch serves the changes in order.
class RestartRequestWatchThreadedTest : public ::testing::Test {
protected:
    RestartRequestWatchThreadedTest() { listener.listen(audio, systemObject, globalAddress(selector::serviceRestarted)); }

    // How many restarts the audio system made since the last count, once there are `expected` (or
    // after a deadline that only keeps a broken watch from hanging the test).
    std::size_t restarts(std::size_t expected = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t seen = 0;
        for (;;) {
            audio.deliverNotifications();
            seen += listener.taken().size();
            if (seen >= expected || std::chrono::steady_clock::now() > deadline) return seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Makes `change`, which brings about a look, and waits until the watch has finished a look begun
    // after all that was done before (looks() waits for one under way); false after the deadline.
    static bool looksAfter(const RestartRequestWatch& watch, const std::function<void()>& change) {
        const auto before = watch.looks();
        change();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (watch.looks() == before) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // How many restarts came since the last count, once `expected` have come and the watch has
    // then looked at `nudge`, a change that asks nothing itself.
    std::size_t restartsOnceLooked(const RestartRequestWatch& watch, std::size_t expected,
                                   const std::function<void()>& nudge) {
        const std::size_t seen = restarts(expected);
        EXPECT_TRUE(looksAfter(watch, nudge)) << "the watch looks at the nudge";
        return seen + restarts(0);
    }
    // The same, nudged by the removal of `requestFile`, which must be there.
    std::size_t restartsOnceLooked(const RestartRequestWatch& watch, std::size_t expected, const fs::path& requestFile) {
        return restartsOnceLooked(watch, expected, [&] { EXPECT_TRUE(fs::remove(requestFile)) << requestFile; });
    }
    // A nudge for a plug-in folder that holds no request file: its mode set again, as it was.
    static std::function<void()> sameMode(const fs::path& plugIns) {
        return [plugIns] { EXPECT_EQ(::chmod(plugIns.c_str(), 0755), 0) << plugIns; };
    }
    // A touch as the scripts' touch makes it: open, set the times, close. `seconds` sets a distinct
    // modification time, so that two touches within one tick of the file system's clock differ.
    static void touch(const fs::path& file, long seconds) {
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0) << file;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::futimens(descriptor, times);
        ::close(descriptor);
    }
    void touch(long seconds) { touch(request, seconds); }
    // A watch on the plug-in folder `plugIns`, made for it, and a touch of its request there, whose
    // file stays.
    std::unique_ptr<RestartRequestWatch> watchAfterARequest(const fs::path& plugIns) {
        fs::create_directories(plugIns);
        auto watch = std::make_unique<RestartRequestWatch>(audio, PlugInFolder(plugIns, [](const std::string&) {}));
        touch(RestartRequestWatch::requestFile(plugIns), 1000);
        return watch;
    }
    // A request as the scripts make it: a new file beside it, renamed over it, so that it appears
    // whole even to a watch that attaches to its folder meanwhile.
    static void placeRequest(const fs::path& file, long seconds) {
        const fs::path made = file.parent_path() / ".restart-request.new";
        touch(made, seconds);
        fs::rename(made, file);
    }

    TemporaryFolder folder;
    const fs::path request = RestartRequestWatch::requestFile(folder.path());
    AudioSystem audio;
    RecordingListener listener;
};

TEST_F(RestartRequestWatchThreadedTest, EachTouchOfTheRequestFileRestartsOnce) {
    EXPECT_EQ(request, folder.path() / ".restart-request");
    RestartRequestWatch watch(audio, folder.path());

    touch(1000);
    EXPECT_EQ(restarts(), 1u);
    touch(2000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u) << "one touch is one request";

    writeFile(folder.path() / "other", "");
    touch(2000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u)
        << "another file and the removal ask nothing; a file made again asks again";
}

TEST_F(RestartRequestWatchThreadedTest, ARequestFromBeforeTheWatchAsksNothing) {
    touch(1000);
    {
        RestartRequestWatch watch(audio, folder.path());
        writeFile(folder.path() / "other", "");
        touch(2000);
        EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u);
    }
    touch(3000);
    EXPECT_EQ(restarts(0), 0u) << "a watch that is gone watches nothing";
}

// The install script makes the plug-in folder, and its removal may take it away again.
TEST_F(RestartRequestWatchThreadedTest, AFolderMadeAfterTheWatchBeganIsFollowed) {
    const fs::path plugIns = folder.path() / "lib" / "Plug-Ins" / "HAL";
    const auto request = RestartRequestWatch::requestFile(plugIns);
    RestartRequestWatch watch(audio, plugIns);

    fs::create_directories(plugIns.parent_path());
    fs::create_directories(plugIns);
    touch(request, 1000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u);

    fs::remove_all(folder.path() / "lib");
    fs::create_directories(plugIns);
    touch(request, 1000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u) << "a folder made again is watched again";
}

// The driver's removal makes its request and takes it away at once, with the folders it was in.
TEST_F(RestartRequestWatchThreadedTest, ARequestTakenAwayAtOnceWithItsFolderAsksOnce) {
    const fs::path plugIns = folder.path() / "lib" / "HAL";
    const auto request = RestartRequestWatch::requestFile(plugIns);
    fs::create_directories(plugIns);
    RestartRequestWatch watch(audio, plugIns);

    touch(request, 1000);
    fs::remove_all(folder.path() / "lib");
    EXPECT_EQ(restartsOnceLooked(watch, 1, [&] { fs::create_directories(plugIns); }), 1u)
        << "the removal asks once";

    touch(request, 2000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u) << "the folder made again is heard";
}

// The restart is how a driver that was just installed gets loaded.
TEST_F(RestartRequestWatchThreadedTest, ARestartLoadsADriverPlacedSince) {
    audio.setPlugInFolder(folder.path());
    RestartRequestWatch watch(audio, folder.path());
    fs::create_directories(folder.path() / "Harlune.driver" / "Contents");
    writeFile(folder.path() / "Harlune.driver" / "Contents" / "Info.plist", "<plist/>");
    EXPECT_FALSE(audio.isDriverLoaded());
    touch(1000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u);
    EXPECT_TRUE(audio.isDriverLoaded());
}

// The user's own plug-in folder in a shared sticky folder (as /tmp, which cleaners empty) is
// removed, and another user makes it again and touches a request ten times, apart: the watch,
// judging the folder again as it attaches and as each request comes, hears none, and says why once.
// Once that folder is gone and the user's own is back, a touch is heard again.
TEST_F(RestartRequestWatchThreadedTest, AFolderAnotherUserMadeInTheUsersPlaceIsNotHeard) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path plugIns = shared / "plugins";
    fs::create_directory(plugIns);
    std::mutex mutex;
    std::vector<std::string> said;
    RestartRequestWatch watch(audio, PlugInFolder(plugIns, [&](const std::string& why) {
                                  std::lock_guard lock(mutex);
                                  said.push_back(why);
                              }));
    const auto request = RestartRequestWatch::requestFile(plugIns);
    touch(request, 1000);
    ASSERT_EQ(restarts(), 1u) << "the user's own folder is heard";

    fs::remove_all(plugIns);
    ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(plugIns), OtherUserStep::touches(request, 10, 2000),
                             OtherUserStep::removeFile(request), OtherUserStep::removeFolder(plugIns)}));
    EXPECT_EQ(restartsOnceLooked(watch, 0, [&] { fs::create_directory(plugIns); }), 0u);
    touch(request, 30000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u);

    std::lock_guard lock(mutex);
    const std::string theirs = plugIns.string() + " belongs to user " + std::to_string(otherUser);
    EXPECT_EQ(std::count(said.begin(), said.end(), theirs), 1) << "said once";
    std::sort(said.begin(), said.end());
    EXPECT_EQ(std::adjacent_find(said.begin(), said.end()), said.end()) << "each reason once";
}

// The user's plug-in folder is open to others' writing, so its requests go unheard; once the user
// sets its mode right, they are heard. Sticky, it is refused only as the folder named, not on the
// way, as where its name goes into a folder in it and back up.
TEST_F(RestartRequestWatchThreadedTest, AFolderRefusedForItsModeIsHeardOnceSetRight) {
    struct Row {
        const char* name;
        mode_t mode;
        const char* within;
    };
    for (const Row& row : {Row{"plugins", 0777, ""}, Row{"sticky", 01777, "in/.."}}) {
        SCOPED_TRACE(row.name);
        const fs::path plugIns = folder.path() / row.name;
        const auto own = RestartRequestWatch::requestFile(plugIns);
        fs::create_directories(plugIns / "in");
        ::chmod(plugIns.c_str(), row.mode);
        RestartRequestWatch watch(audio, PlugInFolder(plugIns / row.within, [](const std::string&) {}));
        touch(own, 1000);
        fs::remove(own);
        EXPECT_EQ(restartsOnceLooked(watch, 0, [&] { ::chmod(plugIns.c_str(), 0755); }), 0u)
            << "a request while refused";
        touch(own, 2000);
        EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "a request once the mode is set right";
    }
}

// A request left in the user's folder while it was refused for its mode, by the user or by another
// user it let write there, is no request once the mode is set right; the user's next touch is.
TEST_F(RestartRequestWatchThreadedTest, ARequestLeftInAFolderRefusedForItsModeIsNotHeardOnceSetRight) {
    struct Row {
        const char* name;
        bool anotherUser;
    };
    for (const Row& row : {Row{"the user's", false}, Row{"another user's", true}}) {
        SCOPED_TRACE(row.name);
        if (row.anotherUser && !canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
        const fs::path plugIns = sharedStickyFolder(folder.path()) / row.name;
        const auto own = RestartRequestWatch::requestFile(plugIns);
        fs::create_directory(plugIns);
        ::chmod(plugIns.c_str(), 0777);
        RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));
        if (row.anotherUser) {
            ASSERT_TRUE(asOtherUser({OtherUserStep::touches(own, 1)}));
        } else {
            touch(own, 1000);
        }
        EXPECT_EQ(restartsOnceLooked(watch, 0, [&] { ::chmod(plugIns.c_str(), 0755); }), 0u) << "a request left";
        touch(own, 5000);
        EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "a request once the mode is set right";
    }
}

// Another user's folder at the user's place is watched, though not heard, and moved away with the
// folder above it. Once the user's own folder takes the place, a touch in the one moved away is no
// request, and the user's own are heard.
TEST_F(RestartRequestWatchThreadedTest, AFolderMovedAwayIsNotHeardForTheOneThatTookItsPlace) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path place = shared / "place";
    const fs::path plugIns = place / "plugins";
    const auto own = RestartRequestWatch::requestFile(plugIns);
    ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(place), OtherUserStep::makeFolder(plugIns)}));
    RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));

    const fs::path hidden = shared / "hidden";
    ASSERT_TRUE(looksAfter(watch, [&] { ASSERT_TRUE(asOtherUser({OtherUserStep::rename(place, hidden)})); }));
    ASSERT_TRUE(looksAfter(watch, [&] { fs::create_directories(plugIns); }));
    const auto theirs = RestartRequestWatch::requestFile(hidden / "plugins");
    ASSERT_TRUE(asOtherUser({OtherUserStep::touches(theirs, 1)}));
    EXPECT_EQ(restartsOnceLooked(watch, 0, sameMode(plugIns)), 0u) << "a touch in the folder moved away";
    touch(own, 1000);
    EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "the user's own request, and no other";
}

// The user moves the plug-in folder away together with the folder above it, so that nothing stands
// at its name, and gives the one moved away to others to write in; it or another user touches
// requests there, before or after the user makes the folder at the name again. None is heard, and
// the user's own requests at the name are, each once.
TEST_F(RestartRequestWatchThreadedTest, AFolderMovedAwayWithTheOneAboveIsLeftForTheName) {
    const fs::path above = folder.path() / "w";
    const fs::path plugIns = above / "plugins";
    const fs::path movedAway = folder.path() / "old-w" / "plugins";
    const auto theirs = RestartRequestWatch::requestFile(movedAway);
    const auto own = RestartRequestWatch::requestFile(plugIns);
    for (const bool anotherUser : {false, true}) {
        for (const bool touchedFirst : {true, false}) {
            SCOPED_TRACE(std::string(anotherUser ? "another user" : "the user") + " touches there " +
                         (touchedFirst ? "before" : "after") + " the folder is made at the name");
            if (anotherUser && !canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
            ::chmod(folder.path().c_str(), 0755);
            fs::create_directories(plugIns);
            RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));

            fs::rename(above, movedAway.parent_path());
            ::chmod(movedAway.parent_path().c_str(), 0755);
            ::chmod(movedAway.c_str(), 0777);
            // `nudge` makes the watch look once the touches are made.
            const auto touchThere = [&](const std::function<void()>& nudge) {
                const std::vector touches = {OtherUserStep::touches(theirs, 3, 2000)};
                ASSERT_TRUE(anotherUser ? asOtherUser(touches) : asThisUser(touches));
                EXPECT_EQ(restartsOnceLooked(watch, 0, nudge), 0u) << "touches in the folder moved away";
            };
            const auto makeTheFolder = [&] { fs::create_directories(plugIns); };
            if (touchedFirst) {
                touchThere(makeTheFolder);
            } else {
                makeTheFolder();
            }
            placeRequest(own, 10000);
            EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "the user's request at the name, and no other";
            if (!touchedFirst) touchThere(sameMode(plugIns));
            placeRequest(own, 20000);
            EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "the user's next request at the name, and no other";
            fs::remove_all(above);
            fs::remove_all(movedAway.parent_path());
        }
    }
}

// The plug-in folder is named through a link of the user's, which the user points elsewhere, or
// replaces with a folder, or a folder on the way is replaced by a link, or a link further down a
// chain of links is pointed elsewhere: from then on the folder at the name is another, whose
// requests are heard, and the one the name led to before asks nothing.
TEST_F(RestartRequestWatchThreadedTest, ALinkOnTheWayChangedLeadsTheWatchToTheFolderNowAtTheName) {
    struct Row {
        const char* what;
        // Makes "way" lead to "a"; none: "way" is a folder of its own.
        std::function<void(const fs::path& base)> start;
        // Puts "way" to lead to "b"; what it led to before is left at "a".
        std::function<void(const fs::path& base)> change;
    };
    const auto relink = [](const fs::path& link, const fs::path& target) {
        fs::create_directory_symlink(target, link.string() + ".new");
        fs::rename(link.string() + ".new", link);
    };
    const auto linked = [](const fs::path& base) { fs::create_directory_symlink(base / "a", base / "way"); };
    const auto chained = [](const fs::path& base) {
        fs::create_directory_symlink(base / "a", base / "mid");
        fs::create_directory_symlink("mid", base / "way");
    };
    const Row rows[] = {
        {"the link pointed elsewhere", linked, [&](const fs::path& base) { relink(base / "way", base / "b"); }},
        {"the link replaced by a folder", linked,
         [](const fs::path& base) {
             fs::remove(base / "way");
             fs::rename(base / "b", base / "way");
         }},
        {"a folder replaced by a link", nullptr,
         [&](const fs::path& base) {
             fs::rename(base / "way", base / "a");
             relink(base / "way", base / "b");
         }},
        {"the link in the middle of a chain pointed elsewhere", chained,
         [&](const fs::path& base) { relink(base / "mid", base / "b"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder base;
        fs::create_directories(base.path() / "b" / "plugins");
        if (row.start) {
            fs::create_directories(base.path() / "a" / "plugins");
            row.start(base.path());
        } else {
            fs::create_directories(base.path() / "way" / "plugins");
        }
        const fs::path plugIns = base.path() / "way" / "plugins";
        const auto own = RestartRequestWatch::requestFile(plugIns);
        RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));
        touch(own, 1000);
        ASSERT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "a request before the change";

        ASSERT_TRUE(looksAfter(watch, [&] { row.change(base.path()); }));
        const fs::path before = base.path() / "a" / "plugins";
        ASSERT_TRUE(fs::is_directory(before));
        touch(RestartRequestWatch::requestFile(before), 2000);
        EXPECT_EQ(restartsOnceLooked(watch, 0, sameMode(plugIns)), 0u) << "a request where the name led before";
        touch(own, 3000);
        EXPECT_EQ(restartsOnceLooked(watch, 1, own), 1u) << "the request at the name, and no other";
    }
}

// The user moves the plug-in folder aside and back, as to set it aside for a moment; while it is
// away nothing is touched there, or the user touches a request there, or the user opens it to
// others and another user puts a request of theirs there. None of these is a request at the name:
// the folder moved back asks nothing, and the next touch at the name is heard.
TEST_F(RestartRequestWatchThreadedTest, AFolderMovedAwayAndBackBringsNoRequestMadeAway) {
    struct Row {
        const char* what;
        bool anotherUser;
        std::function<std::vector<OtherUserStep>(const fs::path& awayRequest)> whileAway;
    };
    const Row rows[] = {
        {"nothing touched away", false, [](const fs::path&) { return std::vector<OtherUserStep>{}; }},
        {"the user touches away", false,
         [](const fs::path& file) { return std::vector{OtherUserStep::touches(file, 1, 2000)}; }},
        {"another user puts a request away", true,
         [](const fs::path& file) {
             return std::vector{OtherUserStep::removeFile(file), OtherUserStep::touches(file, 1, 2000)};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.anotherUser && !canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
        TemporaryFolder base;
        ::chmod(base.path().c_str(), 0755);
        const fs::path plugIns = base.path() / "plugins";
        const fs::path away = base.path() / "aside";
        const auto own = RestartRequestWatch::requestFile(plugIns);
        const auto watch = watchAfterARequest(plugIns);
        ASSERT_EQ(restarts(), 1u) << "a request at the name, whose file stays";

        ASSERT_TRUE(looksAfter(*watch, [&] { fs::rename(plugIns, away); }));
        const auto steps = row.whileAway(RestartRequestWatch::requestFile(away));
        if (row.anotherUser) {
            ::chmod(away.c_str(), 0777);
            ASSERT_TRUE(asOtherUser(steps));
            ::chmod(away.c_str(), 0755);
        } else {
            ASSERT_TRUE(asThisUser(steps));
        }
        ASSERT_TRUE(looksAfter(*watch, [&] { fs::rename(away, plugIns); }));
        EXPECT_EQ(restarts(0), 0u) << "the folder moved back";
        touch(own, 3000);
        EXPECT_EQ(restartsOnceLooked(*watch, 1, own), 1u) << "the next request at the name, and no other";
    }
}

// The user moves the plug-in folder aside, touches a request there and moves it back, quicker than
// the watch's thread is scheduled to read the reports of it: the request was made away from the
// name all the same, and asks nothing.
TEST_F(RestartRequestWatchThreadedTest, AFolderMovedAwayAndBackAtOnceBringsNoRequestMadeAway) {
    TemporaryFolder base;
    const fs::path plugIns = base.path() / "plugins";
    const fs::path away = base.path() / "aside";
    const auto own = RestartRequestWatch::requestFile(plugIns);
    const auto watch = watchAfterARequest(plugIns);
    ASSERT_EQ(restarts(), 1u) << "a request at the name, whose file stays";

    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        fs::rename(plugIns, away);
        touch(RestartRequestWatch::requestFile(away), 2000 + round);
        fs::rename(away, plugIns);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(restartsOnceLooked(*watch, 0, own), 0u) << "requests made away, in " << rounds << " rounds";
    touch(own, 9000);
    EXPECT_EQ(restartsOnceLooked(*watch, 1, own), 1u) << "the next request at the name, and no other";
}

// The user's plug-in folder in a shared sticky folder (as /tmp) is gone, and another user makes a
// folder at its name and moves it aside, again and again, keeping each: the watch, which must never
// hear those folders, holds nothing of them either, so the mixer runs out of neither descriptors nor
// inotify watches.
TEST_F(RestartRequestWatchThreadedTest, FoldersAnotherUserMovesThroughTheNameHoldNoDescriptors) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path plugIns = shared / "plugins";
    // The watches of every inotify descriptor this process holds, as the kernel lists them.
    const auto inotifyWatches = [] {
        std::ptrdiff_t count = 0;
        for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
            std::ifstream info(fs::path("/proc/self/fdinfo") / descriptor.path().filename());
            for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:");
        }
        return count;
    };
    RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));
    const auto before = descriptors();
    const auto watchesBefore = inotifyWatches();
    ASSERT_GT(watchesBefore, 0) << "the watch's own are counted";

    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(plugIns)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(asOtherUser({OtherUserStep::rename(plugIns, shared / ("aside" + std::to_string(round)))}));
    }
    ASSERT_TRUE(looksAfter(watch, [&] { fs::create_directory(plugIns); }));
    EXPECT_LT(descriptors() - before, 10) << "descriptors held after " << rounds << " folders of another user";
    EXPECT_LT(inotifyWatches() - watchesBefore, 10) << "inotify watches after " << rounds << " folders of another user";
}

// Another user makes a folder at the user's place in a shared sticky folder, writes a request there
// and takes it away with the folder; right after, within the watch's settle time, the user's own
// folder takes the place again, moved back or made anew. The request came from the other user's
// folder, and asks nothing.
TEST_F(RestartRequestWatchThreadedTest, ARequestInAnotherUsersFolderIsNotHeardForTheUsersThatFollowsAtOnce) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    struct Row {
        const char* what;
        bool movedBack;  // the user's folder moved back from aside, else made anew
    };
    for (const Row& row : {Row{"moved back", true}, Row{"made anew", false}}) {
        SCOPED_TRACE(row.what);
        TemporaryFolder base;
        const fs::path shared = sharedStickyFolder(base.path());
        const fs::path plugIns = shared / "plugins";
        const fs::path aside = shared / "aside";
        const auto request = RestartRequestWatch::requestFile(plugIns);
        fs::create_directory(plugIns);
        RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));
        touch(request, 1000);
        ASSERT_EQ(restarts(), 1u) << "the user's own folder is heard";
        ASSERT_TRUE(looksAfter(watch, [&] {
            if (row.movedBack) {
                fs::rename(plugIns, aside);
            } else {
                fs::remove_all(plugIns);
            }
        }));

        ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(plugIns)}));
        std::this_thread::sleep_for(RestartRequestWatch::settle / 5);
        ASSERT_TRUE(asOtherUser({OtherUserStep::writeFile(request, "theirs"), OtherUserStep::removeFile(request),
                                 OtherUserStep::removeFolder(plugIns)}));
        if (row.movedBack) {
            fs::rename(aside, plugIns);
        } else {
            fs::create_directory(plugIns);
        }
        EXPECT_EQ(restartsOnceLooked(watch, 0, sameMode(plugIns)), 0u) << "the other user's request";
        touch(request, 3000);
        EXPECT_EQ(restartsOnceLooked(watch, 1, request), 1u) << "the user's own request, and no other";
    }
}

// A file renamed to the request's name in a folder on the way, by another user in the shared
// folder above the plug-in folder, or by the user, is no request: only the plug-in folder's own is.
TEST_F(RestartRequestWatchThreadedTest, AFileOfTheRequestsNameAboveThePlugInFolderAsksNothing) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    for (const bool anotherUser : {true, false}) {
        SCOPED_TRACE(anotherUser ? "another user" : "the user");
        TemporaryFolder base;
        const fs::path shared = sharedStickyFolder(base.path());
        const fs::path plugIns = shared / "plugins";
        const auto own = RestartRequestWatch::requestFile(plugIns);
        const auto watch = watchAfterARequest(plugIns);
        ASSERT_EQ(restarts(), 1u) << "the user's request, whose file stays";

        std::vector<OtherUserStep> renames;
        for (int round = 0; round < 3; ++round) {
            renames.push_back(OtherUserStep::touches(shared / "made", 1));
            renames.push_back(OtherUserStep::rename(shared / "made", RestartRequestWatch::requestFile(shared)));
        }
        ASSERT_TRUE(anotherUser ? asOtherUser(renames) : asThisUser(renames));
        EXPECT_EQ(restartsOnceLooked(*watch, 0, own), 0u) << "three files renamed to the request's name above";
        touch(own, 2000);
        EXPECT_EQ(restartsOnceLooked(*watch, 1, own), 1u) << "the user's own request, and no other";
    }
}

// Another user makes and removes files every 10 ms in the shared folder above the plug-in folder:
// the user's request is heard while they go on, and at rest the watch does not look at all.
TEST_F(RestartRequestWatchThreadedTest, AnotherUsersChurnAboveHoldsNoRequestBack) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path plugIns = shared / "plugins";
    const auto own = RestartRequestWatch::requestFile(plugIns);
    fs::create_directory(plugIns);
    RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));
    const auto atRest = watch.looks();

    std::atomic<bool> churned{false};
    std::thread churn([&] {
        EXPECT_TRUE(asOtherUser({OtherUserStep::churns(shared / "theirs", 300, 10)}));
        churned = true;
    });
    touch(own, 1000);
    EXPECT_EQ(restarts(), 1u);
    EXPECT_FALSE(churned) << "the request was held back until the churn ended";
    churn.join();
    EXPECT_EQ(watch.looks(), atRest + 1) << "looks while at rest, besides the request's own";
    EXPECT_EQ(restartsOnceLooked(watch, 0, own), 0u) << "a second restart";
}

// The driver's removal makes its request and takes it away with the user's folder in a shared
// sticky folder, and another user takes the free name with a folder at once: the removal's request
// was made at the name all the same, and is heard once.
TEST_F(RestartRequestWatchThreadedTest, TheRemovalsRequestIsHeardThoughAnotherUserTakesTheNameAtOnce) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path plugIns = shared / "plugins";
    fs::create_directory(plugIns);
    RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));

    placeRequest(RestartRequestWatch::requestFile(plugIns), 1000);
    fs::remove_all(plugIns);
    ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(plugIns)}));
    EXPECT_EQ(restartsOnceLooked(watch, 1, [&] { ASSERT_TRUE(asOtherUser({OtherUserStep::removeFolder(plugIns)})); }),
              1u)
        << "the removal's request, once";
}

// Stops this process, the watch's thread with it, while `steps` are taken in a child of this user
// and `theirs` before them in a grandchild of the other user: the kernel keeps the reports meanwhile,
// up to its limit.
bool whileThisProcessStops(const std::vector<OtherUserStep>& theirs, const std::vector<OtherUserStep>& steps) {
    const pid_t stopped = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::kill(stopped, SIGSTOP) == 0 && asOtherUser(theirs) && asThisUser(steps);
        ::kill(stopped, SIGCONT);
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user floods the shared folder above the plug-in folder with changes while the watch's
// thread cannot read them, so that the kernel drops the reports that follow, the report of the
// user's request among them: the request is heard all the same, once.
TEST_F(RestartRequestWatchThreadedTest, ARequestWhoseReportTheKernelDroppedIsHeard) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path shared = sharedStickyFolder(folder.path());
    const fs::path plugIns = shared / "plugins";
    const auto own = RestartRequestWatch::requestFile(plugIns);
    const auto watch = watchAfterARequest(plugIns);
    ASSERT_EQ(restarts(), 1u) << "the user's request, whose file stays";

    // Two reports each round, far more than the kernel keeps (16,384 unless raised).
    ASSERT_TRUE(whileThisProcessStops({OtherUserStep::churns(shared / "theirs", 40'000, 0)},
                                      {OtherUserStep::touches(own, 1, 2000)}));
    EXPECT_EQ(restartsOnceLooked(*watch, 1, own), 1u) << "the request whose report was dropped, once";
}

// Another user takes the plug-in folder's free name with a folder closed to others, with a file, or
// with a link to the shared folder above (a folder on the way), and gives it up; then the user's folder is made there: its requests are heard again from reports,
// the removal's too, made and taken away with the folder at once.
TEST_F(RestartRequestWatchThreadedTest, ANameAnotherUserTookIsWatchedAgainOnceTheUsersFolderIsThere) {
    if (!canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    struct Row {
        const char* what;
        std::function<OtherUserStep(const fs::path&)> take;
        std::function<OtherUserStep(const fs::path&)> giveUp;
    };
    const Row rows[] = {
        {"a closed folder", [](const fs::path& at) { return OtherUserStep::makeFolder(at, 0700); },
         [](const fs::path& at) { return OtherUserStep::removeFolder(at); }},
        {"a file", [](const fs::path& at) { return OtherUserStep::writeFile(at, ""); },
         [](const fs::path& at) { return OtherUserStep::removeFile(at); }},
        {"a link to the folder above", [](const fs::path& at) { return OtherUserStep::link(at, at.parent_path()); },
         [](const fs::path& at) { return OtherUserStep::removeFile(at); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder base;
        const fs::path shared = sharedStickyFolder(base.path());
        const fs::path plugIns = shared / "plugins";
        const auto own = RestartRequestWatch::requestFile(plugIns);
        RestartRequestWatch watch(audio, PlugInFolder(plugIns, [](const std::string&) {}));

        ASSERT_TRUE(looksAfter(watch, [&] { ASSERT_TRUE(asOtherUser({row.take(plugIns)})); }));
        ASSERT_TRUE(looksAfter(watch, [&] { ASSERT_TRUE(asOtherUser({row.giveUp(plugIns)})); }));
        ASSERT_TRUE(looksAfter(watch, [&] { fs::create_directory(plugIns); }));
        touch(own, 1000);
        fs::remove_all(plugIns);
        EXPECT_EQ(restartsOnceLooked(watch, 1, [&] { fs::create_directory(plugIns); }), 1u)
            << "the removal's request, once";
    }
}

}  // namespace
}  // namespace harlune::platform
