#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "platform/foundation/FileContents.h"

using harlune::app::testsupport::eventually;
using harlune::app::testsupport::Program;
using harlune::app::testsupport::ProgramEnvironment;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real program on a scene of one device whose plug-in folder is "plugins" beside the scene,
// in `sceneFolder`.
QProcessEnvironment sceneEnvironment(const ProgramEnvironment& world, const fs::path& sceneFolder) {
    const fs::path scene = sceneFolder / "scene.json";
    harlune::testsupport::writeFile(
        scene,
        R"({"devices": [{"uid": "speakers", "name": "Speakers", "outputStreams": [2]}], "plugInFolder": "plugins"})");
    QProcessEnvironment environment = world.environment;
    environment.insert("HARLUNE_SCENE", QString::fromStdString(scene.string()));
    return environment;
}

// How many times the diagnostics log says the mixer saw the audio system restart.
std::size_t restartsLogged(const ProgramEnvironment& world) {
    if (!fs::exists(world.diagnosticsLog())) return 0;
    const std::string log = harlune::testsupport::readFile(world.diagnosticsLog());
    const std::string event = "\"coreaudio_restarted\"";
    std::size_t count = 0;
    for (auto at = log.find(event); at != std::string::npos; at = log.find(event, at + 1)) ++count;
    return count;
}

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

// Runs `act` in a child process of user `other` (uid and group), only system calls in between;
// true when it succeeded.
template <typename Act>
bool asOtherUser(uid_t other, Act act) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 && ::setresgid(other, other, other) == 0 &&
                          ::setresuid(other, other, other) == 0 && act();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scene kept in a shared folder (sticky and writable by all, as /tmp) names a plug-in folder that
// is not there yet. Another user makes it and touches a restart request twenty times: the program
// said at start that it would not use the folder, and nothing restarts. The same touches in a
// plug-in folder of the user's own restart it.
TEST(PlugInFolderTest, AnotherUsersRestartRequestsRestartNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const uid_t other = ::geteuid() + 4242;
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "a shared folder, the plug-in folder made by another user" : "the user's own");
        ProgramEnvironment world;
        ::chmod(world.folder.path().c_str(), 0755);  // the other user reaches the shared folder in it
        const fs::path sceneFolder = world.folder.path() / "scenes";
        fs::create_directory(sceneFolder);
        ::chmod(sceneFolder.c_str(), shared ? 01777 : 0755);
        const fs::path plugIns = sceneFolder / "plugins";
        const std::string request = (plugIns / ".restart-request").string();

        Program program(sceneEnvironment(world, sceneFolder), world.folder.path());
        ASSERT_TRUE(eventually([&] { return mixerReady(world); })) << program.errors();
        const auto touches = [&] {
            const bool made = ::mkdir(plugIns.c_str(), 0755) == 0;
            for (long n = 1; made && n <= 20; ++n) {
                if (!touch(request.c_str(), 1000 * n)) return false;
                // Apart, so that each is a request of its own.
                const timespec apart{0, 100'000'000};
                ::nanosleep(&apart, nullptr);
            }
            return made;
        };
        if (shared) {
            ASSERT_TRUE(asOtherUser(other, touches));
            // Long enough for the restarts that the user's own folder shows at once.
            std::this_thread::sleep_for(2s);
            EXPECT_EQ(restartsLogged(world), 0u);
        } else {
            ASSERT_TRUE(touches());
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

}  // namespace
