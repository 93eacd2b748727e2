#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/NestedPropertyLists.h"
#include "platform/foundation/OtherUser.h"

using harlune::app::testsupport::eventually;
using harlune::app::testsupport::Program;
using harlune::app::testsupport::ProgramEnvironment;
using harlune::testsupport::asOtherUser;
using harlune::testsupport::asThisUser;
using harlune::testsupport::sharedStickyFolder;
using harlune::testsupport::otherUser;
using harlune::testsupport::OtherUserStep;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real program on a scene of one device whose plug-in folder is `plugInFolder`, taken from
// `sceneFolder`, where the scene is.
QProcessEnvironment sceneEnvironment(const ProgramEnvironment& world, const fs::path& sceneFolder,
                                     const std::string& plugInFolder = "plugins") {
    const fs::path scene = sceneFolder / "scene.json";
    harlune::testsupport::writeFile(scene, R"({"devices": [{"uid": "speakers", "outputStreams": [2]}],)"
                                           R"( "plugInFolder": ")" + plugInFolder + R"("})");
    QProcessEnvironment environment = world.environment;
    environment.insert("HARLUNE_SCENE", QString::fromStdString(scene.string()));
    return environment;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// How many times the diagnostics log has `event`.
std::size_t logged(const ProgramEnvironment& world, const std::string& event) {
    if (!fs::exists(world.diagnosticsLog())) return 0;
    return occurrences(harlune::testsupport::readFile(world.diagnosticsLog()), "\"" + event + "\"");
}

// How many times the diagnostics log says the mixer saw the audio system restart.
std::size_t restartsLogged(const ProgramEnvironment& world) { return logged(world, "coreaudio_restarted"); }

// Whether a driver of the audio system's was loaded: the mixer saw its device.
bool driverLoaded(const ProgramEnvironment& world) { return logged(world, "virtual_device_detected") > 0; }

bool mixerReady(const ProgramEnvironment& world) {
    return fs::exists(world.diagnosticsLog()) &&
           harlune::testsupport::readFile(world.diagnosticsLog()).find("\"pipeline_ready\"") != std::string::npos;
}

// A touch of a restart request as the scripts make it, `seconds` setting a time of its own so that
// touches within one tick of the file system's clock differ.
bool touch(const char* file, long seconds) {
    const int descriptor = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    const bool set = ::futimens(descriptor, times) == 0;
    ::close(descriptor);
    return set;
}

// Makes the plug-in folder `plugIns` with a driver whose Info.plist holds `info`.
std::vector<OtherUserStep> plantDriver(const fs::path& plugIns, const std::string& info) {
    const fs::path bundle = plugIns / "Harlune.driver";
    return {OtherUserStep::makeFolder(plugIns), OtherUserStep::makeFolder(bundle),
            OtherUserStep::makeFolder(bundle / "Contents"), OtherUserStep::writeFile(bundle / "Contents" / "Info.plist", info)};
}

// The line that says the folder named `named` is refused for `why`.
std::string refusal(const fs::path& named, const std::string& why) {
    return "Harlune: plug-ins are not loaded from " + named.string() + ", and restart requests there are not heard: " +
           why + "\n";
}

// The lines of `errors` that say a plug-in folder is refused.
std::vector<std::string> refusals(const std::string& errors) {
    std::vector<std::string> lines;
    for (std::size_t at = errors.find("Harlune: plug-ins are not loaded"); at != std::string::npos;
         at = errors.find("Harlune: plug-ins are not loaded", at + 1)) {
        lines.push_back(errors.substr(at, errors.find('\n', at) + 1 - at));
    }
    return lines;
}

// A scene kept in a shared folder (sticky and writable by all, as /tmp) names a plug-in folder that
// is not there yet. Another user makes it and touches a restart request twenty times: the program
// said at start that it would not use the folder, and nothing restarts. The same touches in a
// plug-in folder of the user's own restart it.
TEST(PlugInFolderTest, AnotherUsersRestartRequestsRestartNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play another user by a second uid";
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "a shared folder, the plug-in folder made by another user" : "the user's own");
        ProgramEnvironment world;
        ::chmod(world.folder.path().c_str(), 0755);  // the other user reaches the shared folder in it
        const fs::path sceneFolder = world.folder.path() / "scenes";
        fs::create_directory(sceneFolder);
        ::chmod(sceneFolder.c_str(), shared ? 01777 : 0755);
        const fs::path plugIns = sceneFolder / "plugins";
        const fs::path request = plugIns / ".restart-request";

        Program program(sceneEnvironment(world, sceneFolder), world.folder.path());
        ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << program.errors();
        const std::vector touches = {OtherUserStep::makeFolder(plugIns), OtherUserStep::touches(request, 20)};
        if (shared) {
            ASSERT_TRUE(asOtherUser(touches));
            // Long enough for the restarts that the user's own folder shows at once.
            std::this_thread::sleep_for(2s);
            EXPECT_EQ(restartsLogged(world), 0u);
        } else {
            ASSERT_TRUE(asThisUser(touches));
            EXPECT_TRUE(eventually([&] { return restartsLogged(world) >= 1; }));
        }
        EXPECT_EQ(program.quit(), 0);
        const std::string line = "Harlune: plug-ins are not loaded from " + plugIns.string() +
                                 ", and restart requests there are not heard: " + plugIns.string() +
                                 " is not there yet, and " + sceneFolder.string() + " is writable by others\n";
        const std::string errors = program.errors();
        const auto said = errors.find(line);
        EXPECT_EQ(said != std::string::npos, shared) << errors;
        if (shared) {
            EXPECT_EQ(errors.find(line, said + 1), std::string::npos) << "once";
        }
    }
}

// A named pipe planted as the driver's Info.plist in the user's own plug-in folder: the scans at
// start and at a requested restart do not wait on it, and a second start is brought forward.
TEST(PlugInFolderTest, APlantedPipeFreezesNothing) {
    ProgramEnvironment world;
    const fs::path plist = world.folder.path() / "plugins" / "Harlune.driver" / "Contents" / "Info.plist";
    fs::create_directories(plist.parent_path());
    ASSERT_EQ(::mkfifo(plist.c_str(), 0644), 0);
    Program first(sceneEnvironment(world, world.folder.path()), world.folder.path());
    ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << first.errors();
    ASSERT_TRUE(touch((world.folder.path() / "plugins" / ".restart-request").c_str(), 1000));
    EXPECT_TRUE(eventually([&] { return restartsLogged(world) == 1; }));

    Program second(world.environment, world.folder.path());
    EXPECT_EQ(second.finish(), 0) << "brought the first forward within 2 seconds: " << second.errors();
    EXPECT_EQ(first.quit(), 0) << first.errors();
}

// A scene in a folder of the user's names "link/../plugins", where link is the user's own link to
// a folder in a shared one: the system takes ".." from where the link leads, so the plug-in folder
// is the shared folder's "plugins". Another user makes it, with a driver whose Info.plist is 4 MiB
// of entities, and touches a restart request ten times: nothing restarts, their driver is not
// loaded nor its Info.plist ever opened, and the line says so once. Made by the user, the same
// folder, reached through the user's own link, loads the user's driver and hears the touches.
TEST(PlugInFolderTest, TheFolderIsWhereALinkAndItsDotDotLead) {
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const std::string entities = harlune::testsupport::referenceFilledInfo(4 << 20);
    for (const bool theirs : {true, false}) {
        SCOPED_TRACE(theirs ? "made by another user" : "made by the user");
        ProgramEnvironment world;
        const fs::path shared = sharedStickyFolder(world.folder.path());
        fs::create_directory(shared / "elsewhere");
        const fs::path project = world.folder.path() / "project";
        fs::create_directory(project);
        fs::create_directory_symlink(shared / "elsewhere", project / "link");
        const fs::path plugIns = shared / "plugins";
        const fs::path request = plugIns / ".restart-request";
        if (theirs) {
            ASSERT_TRUE(asOtherUser(plantDriver(plugIns, entities)));
        } else {
            ASSERT_TRUE(asThisUser(plantDriver(plugIns, "<plist/>")));
        }
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(opens, (plugIns / "Harlune.driver/Contents/Info.plist").c_str(), IN_OPEN), 0);

        Program program(sceneEnvironment(world, project, "link/../plugins"), world.folder.path());
        ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << program.errors();
        if (theirs) {
            ASSERT_TRUE(asOtherUser({OtherUserStep::touches(request, 10)}));
            std::this_thread::sleep_for(2s);  // long enough for the restarts the user's folder shows at once
            EXPECT_EQ(restartsLogged(world), 0u);
        } else {
            ASSERT_TRUE(asThisUser({OtherUserStep::touches(request, 10)}));
            EXPECT_TRUE(eventually([&] { return restartsLogged(world) >= 1; }));
        }
        EXPECT_EQ(driverLoaded(world), !theirs);
        char events[4096];
        EXPECT_EQ(::read(opens, events, sizeof events) > 0, !theirs) << "the Info.plist opened";
        ::close(opens);
        const int status = program.quit();
        const std::string errors = program.errors();
        EXPECT_EQ(status, 0) << errors;
        const auto said = refusals(errors);
        const auto expected = theirs ? std::vector<std::string>{refusal(
                                           project / "link/../plugins",
                                           plugIns.string() + " belongs to user " + std::to_string(otherUser))}
                                     : std::vector<std::string>{};
        EXPECT_EQ(said, expected);
    }
}

// The user's own plug-in folder in a shared folder (as /tmp, which cleaners empty) is removed
// while the program runs, and another user makes the name again, with a driver of theirs, and
// touches a restart request ten times: nothing restarts, their driver is not loaded, and the line
// naming them comes once (as does any other reason on the way, such as the folder not being there).
TEST(PlugInFolderTest, AFolderAnotherUserMakesInTheUsersPlaceIsNotHeard) {
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    ProgramEnvironment world;
    const fs::path plugIns = sharedStickyFolder(world.folder.path()) / "plugins";
    fs::create_directory(plugIns);
    const fs::path request = plugIns / ".restart-request";
    Program program(sceneEnvironment(world, world.folder.path(), plugIns.string()), world.folder.path());
    ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << program.errors();
    EXPECT_TRUE(refusals(program.errors()).empty()) << program.errors();

    fs::remove_all(plugIns);
    auto steps = plantDriver(plugIns, "<plist/>");
    steps.push_back(OtherUserStep::touches(request, 10));
    ASSERT_TRUE(asOtherUser(steps));
    std::this_thread::sleep_for(2s);  // long enough for the restarts the user's folder shows at once
    EXPECT_EQ(restartsLogged(world), 0u);
    EXPECT_FALSE(driverLoaded(world));
    EXPECT_EQ(program.quit(), 0);

    auto said = refusals(program.errors());
    const std::string theirs = refusal(plugIns, plugIns.string() + " belongs to user " + std::to_string(otherUser));
    EXPECT_EQ(std::count(said.begin(), said.end(), theirs), 1) << program.errors();
    std::sort(said.begin(), said.end());
    EXPECT_EQ(std::adjacent_find(said.begin(), said.end()), said.end()) << "each reason once: " << program.errors();
}

// In the user's own plug-in folder, a link at the driver's bundle, at its Contents or at its
// Info.plist leads into a folder of another user's that holds a driver: it is neither loaded nor
// counted as installed, their Info.plist is never opened, and one line names the link. The user's
// own bundle there is loaded and says nothing.
TEST(PlugInFolderTest, NoLinkInTheDriversBundleIsFollowed) {
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    for (const char* linked : {"", "Harlune.driver", "Harlune.driver/Contents", "Harlune.driver/Contents/Info.plist"}) {
        SCOPED_TRACE(*linked == '\0' ? "the user's own bundle" : linked);
        ProgramEnvironment world;
        const fs::path theirs = sharedStickyFolder(world.folder.path()) / "theirs";
        ASSERT_TRUE(asOtherUser(plantDriver(theirs, "<plist/>")));
        const fs::path plugIns = world.folder.path() / "plugins";
        ASSERT_TRUE(asThisUser(plantDriver(plugIns, "<plist/>")));
        if (*linked != '\0') {
            fs::remove_all(plugIns / linked);
            fs::create_symlink(theirs / linked, plugIns / linked);
        }
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(opens, (theirs / "Harlune.driver/Contents/Info.plist").c_str(), IN_OPEN), 0);

        Program program(sceneEnvironment(world, world.folder.path(), plugIns.string()), world.folder.path());
        ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << program.errors();
        EXPECT_EQ(driverLoaded(world), *linked == '\0');
        char events[4096];
        EXPECT_LT(::read(opens, events, sizeof events), 0) << "their Info.plist opened";
        ::close(opens);
        const int status = program.quit();
        const std::string errors = program.errors();
        EXPECT_EQ(status, 0) << errors;
        const std::string line = "Harlune: the driver in " + plugIns.string() +
                                 " is neither loaded nor counted as installed: " + (plugIns / linked).string() +
                                 " is a link, not followed\n";
        EXPECT_EQ(occurrences(errors, "Harlune: the driver in "), *linked == '\0' ? 0u : 1u) << errors;
        if (*linked != '\0') {
            EXPECT_NE(errors.find(line), std::string::npos) << errors;
        }
        EXPECT_TRUE(refusals(errors).empty()) << errors;
    }
}

}  // namespace
