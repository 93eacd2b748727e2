#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// The install and removal scripts as they really run, under each shell, with stand-ins for the
// tools a test needs to fail or to watch: mv, rm, the copy and the verifier count their calls and
// fail on the call numbers listed in "<tool>.fail"; the copy, when "copy.slow" exists, waits after
// copying until "copy.release" appears; the restart adds a line to "restarts".
class DriverInstallScriptRun : public ::testing::TestWithParam<const char*> {
protected:
    DriverInstallScriptRun() {
        fs::create_directories(tools);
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

    // With the stand-in restart, or with the real one, `restartCommand(plugIns)`.
    std::string installScript(std::optional<std::string> restartWith = std::nullopt) const {
        InstallScriptTools standIns = linuxScriptTools(platform::PrivilegeLauncher::direct, tools / "verify");
        standIns.mv = (tools / "mv").string();
        standIns.rm = (tools / "rm").string();
        standIns.copy = (tools / "copy").string() + " -a";
        EXPECT_TRUE(unquotedToolsArePlain(standIns));
        return std::string(environmentPrefix) + "\n" +
               makeInstallScript(source, destination, driverCodeRequirement(testTeam),
                                 restartWith.value_or(restart()), standIns);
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
    const auto removal = makeRemovalScript(destination, restart(), {.rm = (tools / "rm").string()});
    auto result = run(removal);
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_EQ(restarts(), 1) << "the audio system restarts even when there was nothing to remove";

    installPrevious();
    result = run(removal);
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_EQ(restarts(), 2);

    failCalls("rm", "3");
    installPrevious();
    result = run(removal);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(restarts(), 2) << "a failed removal stops before the restart";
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

// Under the widest umask, what the script creates is writable by its owner alone; and it puts a new
// restart request in place of a link rather than follow it.
TEST_P(DriverInstallScriptRun, WhatItCreatesIsWritableByItsOwnerAloneWhateverTheUmask) {
    useFolder(folder.path() / "fresh");
    plugIns = folder.path() / "fresh" / "lib" / "HAL";
    destination = plugIns / "Harlune.driver";
    makeDriverBundle(source, "2.0");
    const auto request = platform::RestartRequestWatch::requestFile(plugIns);
    const auto victim = folder.path() / "victim";

    const auto result = run("umask 000\n" + installScript(restartCommand(plugIns)));
    ASSERT_EQ(result.status, 0) << result.errorOutput;
    for (const auto& created : {plugIns.parent_path(), plugIns}) EXPECT_EQ(mode(created), 0755) << created;
    EXPECT_EQ(mode(request), 0644);
    for (const auto& [path, bits] : modes(destination)) EXPECT_EQ(bits, 0755) << path;

    fs::remove(request);
    fs::create_symlink(victim, request);
    ASSERT_EQ(run(installScript(restartCommand(plugIns))).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "the link was followed";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(request)));
}

// A plug-in folder, or a folder above it up to the first of root's, that others could change is
// refused before anything is copied; the driver in place stays as it is.
TEST_P(DriverInstallScriptRun, AFolderOthersCanChangeIsRefusedBeforeAnythingIsCopied) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool missingPlugIns;
        int plugInsMode;
        int parentMode;
        bool needsRoot;          // to give a folder to another user, or to make a parent root's
        int owner;               // of the plug-in folder; -1 leaves it
        const char* refusal;     // with the refused folder's path; none when installed
        bool refusesParent;
    };
    const Case cases[] = {
        {"group may write", false, 0775, 0700, false, -1, "other users can change", false},
        {"others may write", false, 0757, 0700, false, -1, "other users can change", false},
        {"sticky, all may write", false, 01777, 0700, false, -1, "other users can change", false},
        {"missing, parent others may write", true, 0, 0757, false, -1, "other users can change", true},
        {"missing, sticky parent of root's", true, 0, 01777, true, -1, nullptr, false},
        {"another user's", false, 0755, 0700, true, 65534, "root does not own", false},
        {"own, only the owner may write", false, 0755, 0700, false, -1, nullptr, false},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        useFolder(folder.path() / c.name);
        makeDriverBundle(source, "2.0");
        std::map<std::string, std::string> previous;
        if (!c.missingPlugIns) {
            previous = installPrevious();
            fs::permissions(plugIns, fs::perms(c.plugInsMode));
        }
        if (c.owner >= 0) {
            ASSERT_EQ(::chown(plugIns.c_str(), uid_t(c.owner), gid_t(c.owner)), 0);
        }
        fs::permissions(plugIns.parent_path(), fs::perms(c.parentMode));
        fs::remove(tools / "copy.count");

        const auto result = run(installScript());
        fs::permissions(plugIns.parent_path(), fs::perms::owner_all);
        if (!c.refusal) {
            EXPECT_EQ(result.status, 0) << c.name << ": " << result.errorOutput;
            EXPECT_EQ(tree(destination), tree(source)) << c.name;
            continue;
        }
        EXPECT_NE(result.status, 0) << c.name;
        const auto refused = c.refusesParent ? plugIns.parent_path() : plugIns;
        EXPECT_EQ(result.errorOutput,
                  std::string("Refusing to install the driver: ") + c.refusal + " " + refused.string() + "\n")
            << c.name;
        EXPECT_FALSE(fs::exists(tools / "copy.count")) << c.name << ": something was copied";
        EXPECT_EQ(tree(destination), previous) << c.name;
        EXPECT_TRUE(stagingFolders(plugIns).empty()) << c.name;
    }
    EXPECT_EQ(restarts(), root ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Shells, DriverInstallScriptRun, ::testing::Values("/bin/dash", "/bin/bash"),
                         [](const auto& info) { return fs::path(info.param).filename().string(); });

}  // namespace
}  // namespace harlune
