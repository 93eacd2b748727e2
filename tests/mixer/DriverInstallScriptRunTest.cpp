#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include "mixer/AudioDriverInstaller.h"
#include "mixer/DriverBundles.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/privileged/ChildProcess.h"

namespace harlune {
namespace {

using namespace AudioDriverInstaller;
using namespace testsupport;
namespace fs = std::filesystem;

// What stands on the way to a plug-in folder: each entry is made below the case's own folder, in
// order, with its mode, and given to another user when asked.
struct WayEntry {
    const char* path;
    int mode = 0755;             // of a folder
    const char* link = nullptr;  // the entry is a link to this
    bool anotherUsers = false;
};

struct WayCase {
    const char* name;
    std::vector<WayEntry> way;
    const char* plugIns;  // below the case's folder
    const char* refusal;  // none when installed
    const char* refused;  // the entry the refusal names, below the case's folder
};

// A user other than the one who runs the tests, played by a second uid; only root can give an
// entry to another user.
constexpr uid_t anotherUser = 12345;

// The install and removal scripts as they really run, under each shell, with stand-ins for the
// tools a test needs to fail or to watch: mkdir, mv, rm, the copy and the verifier note their
// arguments in "<tool>.calls", count their calls and fail on the call numbers listed in
// "<tool>.fail"; the copy, when "copy.slow" exists, waits after copying until "copy.release"
// appears; the restart adds a line to "restarts".
class DriverInstallScriptRun : public ::testing::TestWithParam<const char*> {
protected:
    DriverInstallScriptRun() {
        fs::create_directories(tools);
        standIn("mkdir", "exec /bin/mkdir \"$@\"");
        standIn("mv", "exec /bin/mv \"$@\"");
        standIn("rm", "exec /bin/rm \"$@\"");
        standIn("copy",
                "/bin/cp \"$@\" || exit\n"
                "[ -e \"$T/copy.slow\" ] || exit 0\n"
                ": > \"$T/copy.started\"\n"
                "i=0; while [ ! -e \"$T/copy.release\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done");
        standIn("verify", "exec '" + bundleVerifierPath().string() + "' \"$@\"");
        standIn("restart", "echo restarted >> \"$T/restarts\"");
        useFolder(folder.path() / "plain");
    }

    void standIn(const std::string& name, const std::string& action) {
        writeExecutable(tools / name, "#!/bin/sh\nT='" + tools.string() + "'\nname=" + name +
                                          "\n"
                                          "printf '%s\\n' \"$*\" >> \"$T/$name.calls\"\n"
                                          "n=$(( $(cat \"$T/$name.count\" 2>/dev/null || echo 0) + 1 ))\n"
                                          "echo $n > \"$T/$name.count\"\n"
                                          "if grep -qx \"$n\" \"$T/$name.fail\" 2>/dev/null; then\n"
                                          "    echo \"$name: injected failure\" >&2; exit 1\n"
                                          "fi\n" +
                                          action + "\n");
    }
    void failCalls(const std::string& tool, const std::string& callNumbers) {
        writeFile(tools / (tool + ".fail"), callNumbers + "\n");
    }

    // The source and the plug-in folder live in `place`.
    void useFolder(const fs::path& place) {
        source = place / "share" / "Harlune.driver";
        plugIns = place / "HAL";
        destination = plugIns / "Harlune.driver";
    }

    InstallScriptTools standIns() const {
        InstallScriptTools standIns = linuxScriptTools(platform::PrivilegeLauncher::direct, tools / "verify");
        standIns.mkdir = (tools / "mkdir").string();
        standIns.mv = (tools / "mv").string();
        standIns.rm = (tools / "rm").string();
        standIns.copy = (tools / "copy").string() + " -a";
        EXPECT_TRUE(unquotedToolsArePlain(standIns));
        return standIns;
    }
    // With the stand-in restart, or with the real one, `restartCommand(plugIns)`.
    std::string installScript(std::optional<std::string> restartWith = std::nullopt) const {
        return std::string(environmentPrefix) + "\n" +
               makeInstallScript(source, destination, driverCodeRequirement(testTeam),
                                 restartWith.value_or(restart()), standIns());
    }
    std::string removalScript(std::optional<fs::path> ownFolder = std::nullopt) const {
        return std::string(environmentPrefix) + "\n" + makeRemovalScript(destination, restart(), ownFolder, standIns());
    }
    std::string restart() const { return shellQuoted((tools / "restart").string()) + " || true"; }
    platform::ChildProcess::Result run(const std::string& script) const {
        return platform::ChildProcess::run({GetParam(), "-c", script});
    }
    int restarts() const {
        const auto lines = readFile(tools / "restarts");
        return int(std::count(lines.begin(), lines.end(), '\n'));
    }
    // The previous driver, a folder of its own.
    std::map<std::string, std::string> installPrevious() {
        makeDriverBundle(destination, "1.0");
        return tree(destination);
    }

    // Each case's way is refused by the removal and by the install before anything is done, naming
    // the entry and why, and the driver in place stays as it is; or, for a case without a refusal,
    // the driver is removed, then installed.
    void runWayCases(const std::vector<WayCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto place = folder.path() / c.name;
            useFolder(place);
            plugIns = place / c.plugIns;
            destination = plugIns / "Harlune.driver";
            makeDriverBundle(source, "2.0");
            for (const auto& entry : c.way) {
                if (entry.link) {
                    fs::create_symlink(entry.link, place / entry.path);
                } else {
                    fs::create_directory(place / entry.path);
                }
            }
            std::error_code error;
            const bool plugInsWasThere = fs::is_directory(plugIns, error);
            const auto previous = plugInsWasThere ? installPrevious() : std::map<std::string, std::string>{};
            for (const auto& entry : c.way) {
                const auto path = place / entry.path;
                if (!entry.link) fs::permissions(path, fs::perms(entry.mode));
                if (entry.anotherUsers) {
                    ASSERT_EQ(::lchown(path.c_str(), anotherUser, anotherUser), 0) << path;
                }
            }
            const auto before = tree(place);
            fs::remove(tools / "copy.count");
            const int restartsBefore = restarts();

            if (!c.refusal) {
                auto result = run(removalScript());
                EXPECT_EQ(result.status, 0) << result.errorOutput;
                EXPECT_TRUE(tree(destination).empty());
                EXPECT_EQ(restarts(), restartsBefore + (plugInsWasThere ? 1 : 0)) << "a folder not there asks nothing";
                result = run(installScript());
                EXPECT_EQ(result.status, 0) << result.errorOutput;
                EXPECT_EQ(tree(destination), tree(source));
                EXPECT_EQ(restarts(), restartsBefore + (plugInsWasThere ? 2 : 1));
                continue;
            }
            for (const auto& [work, script] : {std::pair<std::string, std::string>{"remove", removalScript()},
                                               {"install", installScript()}}) {
                const auto result = run(script);
                EXPECT_NE(result.status, 0) << work;
                EXPECT_EQ(result.errorOutput, "Refusing to " + work + " the driver: " + c.refusal + " " +
                                                  (place / c.refused).string() + "\n");
                EXPECT_FALSE(fs::exists(tools / "copy.count")) << "something was copied";
                EXPECT_EQ(tree(destination), previous) << work;
                EXPECT_EQ(fs::is_directory(plugIns, error), plugInsWasThere) << work << ": the plug-in folder was made";
                EXPECT_EQ(tree(place), before) << work << ": something was made or removed";
                EXPECT_TRUE(stagingFolders(plugIns).empty());
                EXPECT_EQ(restarts(), restartsBefore) << work;
            }
        }
    }

    TemporaryFolder folder;
    const fs::path tools = folder.path() / "tools";
    fs::path source, plugIns, destination;
};

TEST_P(DriverInstallScriptRun, InstallsAFreshDriverThenUpgradesIt) {
    makeDriverBundle(source, "2.0");
    auto result = run(installScript());
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(tree(destination), tree(source));
    EXPECT_TRUE(stagingFolders(plugIns).empty());
    EXPECT_EQ(restarts(), 1);

    fs::remove_all(source);
    makeDriverBundle(source, "3.0");
    result = run(installScript());
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(tree(destination), tree(source)) << "nothing of 2.0 is left";
    EXPECT_TRUE(stagingFolders(plugIns).empty());
    EXPECT_EQ(restarts(), 2);
}

TEST_P(DriverInstallScriptRun, ARefusedCopyLeavesTheInstalledDriverAlone) {
    struct Case {
        const char* name;
        const char* team;
        bool modifiedAfterSealing;
        std::string message;
    };
    const Case cases[] = {
        {"another team", "ZYXWV98765", false, "team \"ZYXWV98765\" does not satisfy the requirement"},
        {"modified", testTeam.c_str(), true, "file modified: Contents/Info.plist"},
    };
    for (const auto& c : cases) {
        useFolder(folder.path() / c.name);
        const auto previous = installPrevious();
        makeDriverBundle(source, "2.0", c.team);
        if (c.modifiedAfterSealing) writeFile(source / "Contents" / "Info.plist", "changed");
        const auto result = run(installScript());
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_NE(result.errorOutput.find("/replacement.driver: " + c.message + "\n"), std::string::npos)
            << c.name << ": " << result.errorOutput;
        EXPECT_EQ(tree(destination), previous) << c.name;
        EXPECT_TRUE(stagingFolders(plugIns).empty()) << c.name;
    }
    EXPECT_EQ(restarts(), 0);
}

TEST_P(DriverInstallScriptRun, AFailedSwapPutsThePreviousDriverBack) {
    enum class Previous { folder, link, none };
    for (auto previousKind : {Previous::folder, Previous::link, Previous::none}) {
        const auto name = std::to_string(int(previousKind));
        useFolder(folder.path() / name);
        makeDriverBundle(source, "2.0");
        fs::create_directories(plugIns);
        if (previousKind == Previous::folder) installPrevious();
        if (previousKind == Previous::link) fs::create_directory_symlink("../elsewhere/Harlune.driver", destination);
        const auto previous = tree(destination);
        fs::remove(tools / "mv.count");
        // The swap is the second move when there is a driver to move aside, else the first.
        failCalls("mv", previousKind == Previous::none ? "1" : "2");

        const auto result = run(installScript());
        EXPECT_NE(result.status, 0) << name;
        EXPECT_EQ(result.errorOutput, "mv: injected failure\n") << name;
        EXPECT_EQ(tree(destination), previous) << name;
        EXPECT_EQ(fs::is_symlink(destination), previousKind == Previous::link) << name;
        EXPECT_TRUE(stagingFolders(plugIns).empty()) << name;
    }
    EXPECT_EQ(restarts(), 0);
}

TEST_P(DriverInstallScriptRun, WhenTheCleanUpFailsTooTheBackupStaysAndIsNamed) {
    // mv: 1 moves the previous driver aside, 2 swaps, 3 restores; rm: 1 removes the failed
    // replacement from the destination.
    struct Case {
        const char* name;
        const char* mvFailures;
        const char* rmFailures;
        std::string message;
    };
    const Case cases[] = {
        {"restore", "2\n3", "", "Could not restore previous driver; backup retained at:"},
        {"removal", "2", "1", "Could not remove failed driver replacement; backup retained at:"},
    };
    for (const auto& c : cases) {
        useFolder(folder.path() / c.name);
        const auto previous = installPrevious();
        makeDriverBundle(source, "2.0");
        for (const char* tool : {"mv", "rm"}) fs::remove(tools / (std::string(tool) + ".count"));
        failCalls("mv", c.mvFailures);
        failCalls("rm", c.rmFailures);

        const auto result = run(installScript());
        EXPECT_EQ(result.status, 1) << c.name;
        const auto staging = stagingFolders(plugIns);
        ASSERT_EQ(staging.size(), 1u) << c.name;
        EXPECT_NE(result.errorOutput.find(c.message + " " + staging.front().string() + "\n"), std::string::npos)
            << c.name << ": " << result.errorOutput;
        EXPECT_EQ(tree(staging.front() / "previous.driver"), previous) << c.name;
    }
}

TEST_P(DriverInstallScriptRun, TerminatedDuringTheCopyChangesNothing) {
    const auto previous = installPrevious();
    makeDriverBundle(source, "2.0");
    writeFile(tools / "copy.slow", "");

    platform::ChildProcess script({GetParam(), "-c", installScript()});
    for (int i = 0; i < 1000 && !fs::exists(tools / "copy.started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(tools / "copy.started"));
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    writeFile(tools / "copy.release", "");
    const auto result = script.finish();

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(tree(destination), previous);
    EXPECT_TRUE(stagingFolders(plugIns).empty());
    EXPECT_EQ(restarts(), 0);
}

TEST_P(DriverInstallScriptRun, PathsWithQuotesAndBlanksAreEachOneArgument) {
    useFolder(folder.path() / "it's a \"test\" $HOME `id` \\ * folder");
    installPrevious();
    makeDriverBundle(source, "2.0");
    const auto result = run(installScript());
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(tree(destination), tree(source));
    EXPECT_TRUE(stagingFolders(plugIns).empty());
    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder.path())) made.insert(entry.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"tools", "it's a \"test\" $HOME `id` \\ * folder"})) << "no path was split";
}

// Once the new driver is in place, a staging folder that cannot be removed is left behind, and the
// installation still succeeded.
TEST_P(DriverInstallScriptRun, AStagingFolderLeftAfterTheCommitIsNoFailure) {
    installPrevious();
    makeDriverBundle(source, "2.0");
    failCalls("rm", "1");
    const auto result = run(installScript());
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(tree(destination), tree(source));
    EXPECT_EQ(stagingFolders(plugIns).size(), 1u);
    EXPECT_EQ(restarts(), 1);
}

TEST_P(DriverInstallScriptRun, RemovalSucceedsWithOrWithoutADriver) {
    fs::create_directories(plugIns);
    const auto removal = removalScript();
    auto result = run(removal);
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(restarts(), 1) << "the audio system restarts even when there was nothing to remove";

    installPrevious();
    result = run(removal);
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_EQ(restarts(), 2);

    failCalls("rm", "5");  // two calls each run: the driver, then the request
    installPrevious();
    result = run(removal);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(restarts(), 2) << "a failed removal stops before the restart";
}

// Without a plug-in folder there is no driver to remove and no folder to ask a restart in: the
// removal succeeds and makes nothing.
TEST_P(DriverInstallScriptRun, RemovalWithoutAPlugInFolderMakesNothing) {
    const auto before = tree(folder.path());
    const auto result = run(removalScript(folder.path()));
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(tree(folder.path()), before);
    EXPECT_EQ(restarts(), 0);
}

// The real restart request and staging folders an install left go with the driver, and the folders
// up to the installer's own go when nothing else is in them; a folder that holds something stays,
// with those above it, and what it holds stays too.
TEST_P(DriverInstallScriptRun, RemovalTakesAwayTheRequestAndTheFoldersLeftEmpty) {
    struct Case {
        const char* name;
        const char* addedAfter;  // below the case's folder, after the install
        std::map<std::string, std::string> left;
    };
    const Case cases[] = {
        {"nothing else", nullptr, {{"lib", "/"}}},
        {"a file beside the plug-in folder", "lib/harlune/Plug-Ins/notes",
         {{"lib", "/"}, {"lib/harlune", "/"}, {"lib/harlune/Plug-Ins", "/"}, {"lib/harlune/Plug-Ins/notes", "kept"}}},
        {"a folder in the plug-in folder", "lib/harlune/Plug-Ins/HAL/Other.driver/",
         {{"lib", "/"},
          {"lib/harlune", "/"},
          {"lib/harlune/Plug-Ins", "/"},
          {"lib/harlune/Plug-Ins/HAL", "/"},
          {"lib/harlune/Plug-Ins/HAL/Other.driver", "/"}}},
        {"a staging folder left behind", "lib/harlune/Plug-Ins/HAL/.harlune-install.abcdef/", {{"lib", "/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = folder.path() / c.name;
        useFolder(place);
        plugIns = place / "lib" / "harlune" / "Plug-Ins" / "HAL";
        destination = plugIns / "Harlune.driver";
        fs::create_directories(place / "lib");
        makeDriverBundle(source, "2.0");
        ASSERT_EQ(run(installScript(restartCommand(plugIns))).status, 0);
        ASSERT_TRUE(fs::exists(platform::RestartRequestWatch::requestFile(plugIns)));
        fs::remove_all(source.parent_path());
        if (c.addedAfter) {
            const fs::path added = place / c.addedAfter;
            if (c.addedAfter[std::strlen(c.addedAfter) - 1] == '/') {
                fs::create_directories(added);
            } else {
                writeFile(added, "kept");
            }
        }

        const auto result = run(std::string(environmentPrefix) + "\n" +
                                makeRemovalScript(destination, restartCommand(plugIns), place / "lib" / "harlune",
                                                  standIns()));
        EXPECT_EQ(result.status, 0) << result.errorOutput;
        EXPECT_EQ(tree(place), c.left);
    }
}

// The entry's permission bits, setuid, setgid and sticky included.
int mode(const fs::path& path) { return int(fs::symlink_status(path).permissions() & fs::perms::mask); }

// Each entry's permission bits by its path below the folder `root`, the root itself as ".".
std::map<std::string, int> modes(const fs::path& root) {
    std::map<std::string, int> found{{".", mode(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        found[entry.path().lexically_relative(root).string()] = mode(entry.path());
    }
    return found;
}

// A resource copy that is a link: what the link leads to is installed, and the tree it leads to,
// whatever its modes, is only read.
TEST_P(DriverInstallScriptRun, ALinkedResourceCopyInstallsWhatItLeadsToAndLeavesThatAlone) {
    const auto target = folder.path() / "elsewhere" / "Harlune.driver";
    fs::create_directories(target / "Contents" / "MacOS");
    writeFile(target / "Contents" / "MacOS" / "helper", "#!/bin/sh\n");
    makeDriverBundle(target, "2.0");
    for (const auto& [path, bits] : std::map<std::string, int>{{"", 0700},
                                                                 {"Contents", 0700},
                                                                 {"Contents/Info.plist", 0600},
                                                                 {"Contents/Resources/only-in-2.0", 0400},
                                                                 {"Contents/MacOS/helper", 04755}}) {
        fs::permissions(target / path, fs::perms(bits));
    }
    const auto targetModes = modes(target);
    fs::create_directories(source.parent_path());
    fs::create_directory_symlink(target, source);
    installPrevious();

    const auto result = run(installScript());
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(tree(destination), tree(target));
    for (const auto& [path, bits] : modes(destination)) EXPECT_EQ(bits, 0755) << path;
    EXPECT_EQ(modes(target), targetModes);
    EXPECT_EQ(restarts(), 1);
}

// Under the widest umask, what the script creates is writable by its owner alone.
TEST_P(DriverInstallScriptRun, WhatItCreatesIsWritableByItsOwnerAloneWhateverTheUmask) {
    useFolder(folder.path() / "fresh");
    plugIns = folder.path() / "fresh" / "lib" / "HAL";
    destination = plugIns / "Harlune.driver";
    makeDriverBundle(source, "2.0");
    const auto request = platform::RestartRequestWatch::requestFile(plugIns);

    const auto result = run("umask 000\n" + installScript(restartCommand(plugIns)));
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    for (const auto& created : {plugIns.parent_path(), plugIns}) EXPECT_EQ(mode(created), 0755) << created;
    EXPECT_EQ(mode(request), 0600);
    for (const auto& [path, bits] : modes(destination)) EXPECT_EQ(bits, 0755) << path;
}

// The restart request is a new file renamed over whatever is in its place: a link planted there, or
// planted again and again while requests are made, is replaced, and what it leads to (a file, a
// folder) is never opened, changed or added to.
TEST_P(DriverInstallScriptRun, TheRestartRequestNeverFollowsALinkInItsPlace) {
    fs::create_directories(plugIns);
    const auto request = platform::RestartRequestWatch::requestFile(plugIns);
    const auto victim = folder.path() / "victim";
    const auto victimFolder = folder.path() / "victim-folder";
    writeFile(victim, "kept");
    fs::create_directory(victimFolder);
    const auto victimTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(victim, victimTime);
    const auto untouched = [&](const std::string& when) {
        EXPECT_EQ(readFile(victim), "kept") << when;
        EXPECT_EQ(fs::last_write_time(victim), victimTime) << when;
        EXPECT_TRUE(fs::is_empty(victimFolder)) << when;
        EXPECT_EQ(std::count_if(fs::directory_iterator(plugIns), fs::directory_iterator(), [](const auto&) { return true; }),
                  1)
            << when << ": only the request is left";
    };

    for (const auto& target : {victim, victimFolder}) {
        fs::remove(request);
        fs::create_symlink(target, request);
        const auto result = run(restartCommand(plugIns));
        EXPECT_EQ(result.status, 0) << result.errorOutput;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(request))) << target;
        untouched("a link to " + target.string());
    }

    std::atomic<bool> done = false;
    std::thread replanting([&] {
        const std::string link = request.string();
        while (!done) {
            ::unlink(link.c_str());
            if (::symlink(victim.c_str(), link.c_str()) != 0) continue;
        }
    });
    std::string commands;
    for (int i = 0; i < 30; ++i) commands += restartCommand(plugIns) + "\n";
    const auto result = run(commands);
    done = true;
    replanting.join();
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    fs::remove(request);
    fs::create_symlink(victim, request);  // whatever the race left, so that only the request counts
    untouched("a link planted again and again");
}

TEST_P(DriverInstallScriptRun, AFolderOthersCanWriteOnTheWayIsRefusedBeforeAnythingIsDone) {
    const std::vector<WayCase> cases = {
        {"plug-in folder group may write", {{"HAL", 0775}}, "HAL", "other users can change", "HAL"},
        {"plug-in folder others may write", {{"HAL", 0757}}, "HAL", "other users can change", "HAL"},
        {"plug-in folder sticky, all may write", {{"HAL", 01777}}, "HAL", "other users can change", "HAL"},
        {"inside a folder group may write", {{"outer", 0775}, {"outer/HAL"}}, "outer/HAL", "other users can change",
         "outer"},
        {"inside a folder all may write", {{"outer", 0777}, {"outer/HAL"}}, "outer/HAL", "other users can change",
         "outer"},
        {"missing, inside a folder all may write", {{"outer", 0777}}, "outer/HAL", "other users can change", "outer"},
        {"a file on the way", {}, "share/Harlune.driver/Contents/Info.plist/HAL", "not a folder:",
         "share/Harlune.driver/Contents/Info.plist"},
        // Accepted: a sticky folder lets no one move what others keep in it.
        {"inside a sticky folder all may write", {{"shared", 01777}, {"shared/HAL"}}, "shared/HAL", nullptr, nullptr},
        {"missing, made inside a sticky folder", {{"shared", 01777}}, "shared/lib/HAL", nullptr, nullptr},
        {"through the user's own link", {{"real"}, {"real/HAL"}, {"link", 0, "real"}}, "link/HAL", nullptr, nullptr},
        {"through a link, then up again", {{"real"}, {"real/lib"}, {"link", 0, "real/lib"}}, "link/../HAL", nullptr,
         nullptr},
    };
    runWayCases(cases);
}

TEST_P(DriverInstallScriptRun, AnEntryOfAnotherUserOnTheWayIsRefusedBeforeAnythingIsDone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user (uid " << anotherUser << ")";
    const std::vector<WayCase> cases = {
        {"plug-in folder another user's", {{"HAL", 0755, nullptr, true}}, "HAL", "another user owns", "HAL"},
        {"inside another user's folder", {{"outer", 0755, nullptr, true}, {"outer/HAL"}}, "outer/HAL",
         "another user owns", "outer"},
        // ls -dlnL would judge what the link leads to, a folder of root's.
        {"through another user's link in a sticky folder",
         {{"shared", 01777}, {"real"}, {"real/HAL"}, {"shared/link", 0, "../real", true}}, "shared/link/HAL",
         "another user owns", "shared/link"},
        // Both lead to a folder of root's, whose driver the removal would take away.
        {"the plug-in folder another user's link to a folder of root's",
         {{"shared", 01777}, {"real"}, {"real/HAL"}, {"shared/HAL", 0, "../real/HAL", true}}, "shared/HAL",
         "another user owns", "shared/HAL"},
    };
    runWayCases(cases);
}

// The system's plug-in folder, below folders of root's that only root may write, is accepted: the
// script goes on to make the folders that are missing there, which a stand-in refuses here.
TEST_P(DriverInstallScriptRun, TheSystemsPlugInFolderIsAccepted) {
    for (const char* above : {"/", "/usr", "/usr/local", "/usr/local/lib"}) {
        struct stat info {};
        if (::lstat(above, &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            GTEST_SKIP() << above << " is not a folder of root's that only root may write, on this machine";
        }
    }
    if (fs::exists("/usr/local/lib/harlune")) GTEST_SKIP() << "/usr/local/lib/harlune exists on this machine";
    destination = "/usr/local/lib/harlune/Plug-Ins/HAL/Harlune.driver";
    makeDriverBundle(source, "2.0");
    failCalls("mkdir", "1");
    const auto result = run(installScript());
    EXPECT_EQ(result.errorOutput, "mkdir: injected failure\n");
    EXPECT_EQ(readFile(tools / "mkdir.calls"), "/usr/local/lib/harlune\n") << "the first folder missing is made";
    EXPECT_FALSE(fs::exists("/usr/local/lib/harlune"));
}

INSTANTIATE_TEST_SUITE_P(Shells, DriverInstallScriptRun, ::testing::Values("/bin/dash", "/bin/bash"),
                         [](const auto& info) { return fs::path(info.param).filename().string(); });

}  // namespace
}  // namespace harlune
