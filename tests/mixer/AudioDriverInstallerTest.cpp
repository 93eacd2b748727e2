#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "diagnostics/CapturingDiagnosticsSink.h"
#include "diagnostics/DiagnosticsEntryPrinter.h"
#include "mixer/AudioDriverInstaller.h"
#include "mixer/AudioDriverStatusCheck.h"
#include "mixer/DriverBundles.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/privileged/ChildProcess.h"

namespace harlune {

void PrintTo(const AudioDriverInstallError& error, std::ostream* out) {
    *out << "AudioDriverInstallError(" << int(error.kind()) << ", \"" << error.description() << "\")";
}

namespace {

using namespace AudioDriverInstaller;
using namespace testsupport;
using platform::PrivilegedRunner;
using platform::PrivilegeLauncher;
namespace fs = std::filesystem;

const std::string unsignedBuild = "This build of Harlune is not signed, so the audio driver cannot be verified.";

// The installer on a plug-in folder of its own, run directly as this user, with a resource copy of
// version 2.0 sealed for this build's team.
class AudioDriverInstallerTest : public ::testing::Test {
protected:
    AudioDriverInstallerTest() {
        makeDriverBundle(resource, "2.0");
        context = {
            .resourceDriver = resource,
            .installedDriver = plugIns / "Harlune.driver",
            .teamIdentifier = testTeam,
            .tools = linuxScriptTools(PrivilegeLauncher::direct, bundleVerifierPath()),
            .restartCommand = restartCommand(plugIns),
            .runner = PrivilegedRunner(PrivilegeLauncher::direct),
        };
    }

    AudioDriverStatus status() const { return currentStatus(resource, context.installedDriver); }
    // A launcher standing in for pkexec that does `behaviour` and records that it was called.
    PrivilegedRunner launcher(const std::string& behaviour) {
        const auto path = folder.path() / "launcher";
        writeExecutable(path, "#!/bin/sh\n: > '" + (folder.path() / "launched").string() + "'\n" + behaviour + "\n");
        return PrivilegedRunner(PrivilegeLauncher::pkexec, path);
    }
    bool launched() const { return fs::exists(folder.path() / "launched"); }
    // The restart watch serves the scripts' requests from a thread of its own; the deadline only
    // keeps a broken watch from hanging the test.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static std::optional<AudioDriverInstallError> errorOf(const std::function<void()>& operation) {
        try {
            operation();
        } catch (const AudioDriverInstallError& error) {
            return error;
        }
        return std::nullopt;
    }

    TemporaryFolder folder;
    const fs::path resource = folder.path() / "share" / "Harlune.driver";
    const fs::path plugIns = folder.path() / "HAL";
    DriverInstallContext context;
    CapturingDiagnosticsSink diagnostics;
};

TEST_F(AudioDriverInstallerTest, InstallsTheResourceCopyAndTheAudioSystemLoadsIt) {
    platform::AudioSystem audio;
    audio.setPlugInFolder(plugIns);
    // Before the plug-in folder exists: the install makes it.
    platform::RestartRequestWatch watch(audio, plugIns);
    ASSERT_EQ(status(), AudioDriverStatus::notInstalled());

    install(context);
    EXPECT_EQ(status(), AudioDriverStatus::installed("2.0"));
    EXPECT_EQ(tree(context.installedDriver), tree(resource));
    EXPECT_TRUE(stagingFolders(plugIns).empty());
    EXPECT_TRUE(eventually([&] { return audio.isDriverLoaded(); })) << "once the audio system restarted";

    const auto entries = diagnostics.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (DiagnosticsEntry{DiagnosticsSeverity::info, "driver", "driver_install_started",
                                            "Installing audio driver", {{"target", context.installedDriver.string()}}}));
    EXPECT_EQ(entries[1],
              (DiagnosticsEntry{DiagnosticsSeverity::info, "driver", "driver_install_succeeded", "Audio driver installed", {}}));

    uninstall(context);
    EXPECT_EQ(status(), AudioDriverStatus::notInstalled());
    EXPECT_TRUE(eventually([&] { return !audio.isDriverLoaded(); }));
    EXPECT_EQ(diagnostics.entries()[2],
              (DiagnosticsEntry{DiagnosticsSeverity::info, "driver", "driver_uninstall_started", "Removing audio driver", {}}));
    EXPECT_EQ(diagnostics.entries()[3], (DiagnosticsEntry{DiagnosticsSeverity::info, "driver",
                                                          "driver_uninstall_succeeded", "Audio driver removed", {}}));
    EXPECT_EQ(errorOf([&] { uninstall(context); }), std::nullopt) << "removing no driver succeeds";
}

// The audio system's restarts as its listeners hear them.
class HeardRestarts {
public:
    explicit HeardRestarts(platform::AudioSystem& audio) : audio_(audio) {
        audio.addPropertyListener(platform::systemObject, platform::globalAddress(platform::selector::serviceRestarted),
                                  &HeardRestarts::heard, this);
    }
    int count() {
        audio_.deliverNotifications();
        return count_;
    }

private:
    static platform::OSStatus heard(platform::AudioObjectID, std::uint32_t count, const platform::AudioPropertyAddress*,
                                    void* self) {
        static_cast<HeardRestarts*>(self)->count_ += int(count);
        return 0;
    }
    platform::AudioSystem& audio_;
    int count_ = 0;
};

// The install makes the folders missing on the way to the plug-in folder; the removal takes them
// away again when nothing else is in them, with the restart request, but never a folder the user
// named. The audio system hears each script once: the driver loads, then goes. (A request the
// removal made twice would show as a fourth restart at the next install: the watch serves requests
// in order.)
TEST_F(AudioDriverInstallerTest, TheRemovalLeavesNothingOfTheInstallInOrAboveThePlugInFolder) {
    struct Case {
        const char* name;
        const char* plugIns;  // below the case's folder, as the folders below it
        std::optional<const char*> ownFolder;
        const char* madeBefore;  // by the user, before the install
        const char* addedAfter;  // a file, after the install
        std::map<std::string, std::string> left;
    };
    const Case cases[] = {
        {"the installer's own folders", "harlune/Plug-Ins/HAL", "harlune", nullptr, nullptr, {}},
        {"a file beside the plug-in folder", "harlune/Plug-Ins/HAL", "harlune", nullptr, "harlune/Plug-Ins/notes",
         {{"harlune", "/"}, {"harlune/Plug-Ins", "/"}, {"harlune/Plug-Ins/notes", "kept"}}},
        {"a file in the plug-in folder", "harlune/Plug-Ins/HAL", "harlune", nullptr, "harlune/Plug-Ins/HAL/notes",
         {{"harlune", "/"}, {"harlune/Plug-Ins", "/"}, {"harlune/Plug-Ins/HAL", "/"}, {"harlune/Plug-Ins/HAL/notes", "kept"}}},
        {"the plug-in folder the installer's own", "HAL", "HAL", nullptr, nullptr, {}},
        {"a folder the user named", "mine/HAL", std::nullopt, "mine/HAL", nullptr, {{"mine", "/"}, {"mine/HAL", "/"}}},
        {"a folder the user named, made by the install", "mine/HAL", std::nullopt, nullptr, nullptr,
         {{"mine", "/"}, {"mine/HAL", "/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = folder.path() / "places" / c.name;
        fs::create_directories(place);
        if (c.madeBefore) fs::create_directories(place / c.madeBefore);
        auto changed = context;
        changed.installedDriver = place / c.plugIns / "Harlune.driver";
        changed.ownFolder = c.ownFolder ? std::optional(place / *c.ownFolder) : std::nullopt;
        changed.restartCommand = restartCommand(place / c.plugIns);
        platform::AudioSystem audio;
        audio.setPlugInFolder(place / c.plugIns);
        platform::RestartRequestWatch watch(audio, place / c.plugIns);
        HeardRestarts restarts(audio);

        install(changed);
        EXPECT_TRUE(eventually([&] { return restarts.count() == 1 && audio.isDriverLoaded(); }));
        if (c.addedAfter) writeFile(place / c.addedAfter, "kept");
        uninstall(changed);
        EXPECT_TRUE(eventually([&] { return restarts.count() == 2 && !audio.isDriverLoaded(); }))
            << "the removal was heard";
        EXPECT_EQ(tree(place), c.left);

        install(changed);
        EXPECT_TRUE(eventually([&] { return restarts.count() >= 3 && audio.isDriverLoaded(); }));
        EXPECT_EQ(restarts.count(), 3);
    }
}

TEST_F(AudioDriverInstallerTest, UpdatesAnOutdatedDriver) {
    makeDriverBundle(context.installedDriver, "1.0");
    ASSERT_EQ(status(), AudioDriverStatus::outdated("1.0", "2.0"));
    install(context);
    EXPECT_EQ(status(), AudioDriverStatus::installed("2.0"));
    EXPECT_EQ(tree(context.installedDriver), tree(resource)) << "nothing of 1.0 is left";
}

TEST_F(AudioDriverInstallerTest, RefusesBeforeRunningOrLoggingAnything) {
    struct Case {
        const char* name;
        std::function<void(DriverInstallContext&)> change;
        AudioDriverInstallError error;
    };
    const Case cases[] = {
        {"no resource copy", [](auto& c) { c.resourceDriver.reset(); }, AudioDriverInstallError::noBundledDriver()},
        {"resource copy missing", [&](auto& c) { c.resourceDriver = folder.path() / "Harlune.driver"; },
         AudioDriverInstallError::noBundledDriver()},
        {"unsigned build", [](auto& c) { c.teamIdentifier.reset(); }, AudioDriverInstallError::scriptFailed(unsignedBuild)},
        {"team that would break out of its quotes", [](auto& c) { c.teamIdentifier = "AB\" or \"CD"; },
         AudioDriverInstallError::scriptFailed(unsignedBuild)},
    };
    for (const auto& c : cases) {
        auto changed = context;
        changed.runner = launcher("exit 0");
        c.change(changed);
        EXPECT_EQ(errorOf([&] { install(changed); }), c.error) << c.name;
        EXPECT_FALSE(launched()) << c.name;
        EXPECT_TRUE(diagnostics.entries().empty()) << c.name;
        EXPECT_FALSE(fs::exists(plugIns)) << c.name;
    }
}

TEST_F(AudioDriverInstallerTest, EveryFailureOfTheRunIsLoggedWithItsText) {
    const auto cancelled = AudioDriverInstallError::cancelled();
    struct Case {
        const char* name;
        std::string launcherBehaviour;
        AudioDriverInstallError error;
    };
    const Case cases[] = {
        {"dialog dismissed", "echo 'Request dismissed' >&2; exit 126", cancelled},
        {"not authorised", "printf '\\nNot authorized\\n\\nThis incident has been reported.\\n  ' >&2; exit 127",
         AudioDriverInstallError::scriptFailed("Not authorized\n\nThis incident has been reported.")},
        {"silent refusal", "exit 127", AudioDriverInstallError::scriptFailed("Unknown error 127")},
        {"no authentication agent",
         "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' "
         ">&2; exit 127",
         AudioDriverInstallError::noAdministratorPrompt()},
        // Runs the wrapper as given, with a script of its own in place of the installer's.
        {"script exits 126", "exec \"$1\" \"$2\" \"$3\" \"$4\" 'exit 126'",
         AudioDriverInstallError::scriptFailed("Unknown error 126")},
    };
    for (const auto& c : cases) {
        diagnostics.clear();
        auto changed = context;
        changed.runner = launcher(c.launcherBehaviour);
        EXPECT_EQ(errorOf([&] { install(changed); }), c.error) << c.name;
        EXPECT_EQ(diagnostics.events(), (std::vector<std::string>{"driver_install_started", "driver_install_failed"}));
        EXPECT_EQ(diagnostics.entries().back(),
                  (DiagnosticsEntry{DiagnosticsSeverity::warning, "driver", "driver_install_failed",
                                    "Audio driver install failed", {{"error", c.error.description()}}}))
            << c.name;

        diagnostics.clear();
        EXPECT_EQ(errorOf([&] { uninstall(changed); }), c.error) << c.name;
        EXPECT_EQ(diagnostics.entries().back(),
                  (DiagnosticsEntry{DiagnosticsSeverity::warning, "driver", "driver_uninstall_failed",
                                    "Audio driver removal failed", {{"error", c.error.description()}}}))
            << c.name;
    }
    EXPECT_EQ(cancelled.description(), "The installation was cancelled.");
    EXPECT_EQ(AudioDriverInstallError::noAdministratorPrompt().description(),
              "No administrator prompt could be shown: no authentication agent is running on this desktop. Start "
              "your desktop's authentication agent and try again, or let Harlune use sudo instead, where sudo asks "
              "you for no password: set harlune.privilegedRunner to \"sudo\" in its settings file, "
              "org.fenwold.harlune.plist.");
}

// The script's own failure reaches the caller with what it wrote, and the driver stays as it was.
TEST_F(AudioDriverInstallerTest, ACopyThatFailsTheCheckIsRefusedWithTheCheckersMessage) {
    makeDriverBundle(context.installedDriver, "1.0");
    fs::remove_all(resource);
    makeDriverBundle(resource, "2.0", "ZYXWV98765");
    const auto error = errorOf([&] { install(context); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioDriverInstallError::Kind::scriptFailed);
    EXPECT_TRUE(error->description().ends_with("/replacement.driver: team \"ZYXWV98765\" does not satisfy the requirement"))
        << error->description();
    EXPECT_EQ(status(), AudioDriverStatus::outdated("1.0", "2.0"));
    EXPECT_TRUE(stagingFolders(plugIns).empty());
}

// A plug-in folder that others could change is refused by both scripts, naming it and why.
TEST_F(AudioDriverInstallerTest, ARefusedPlugInFolderIsNamedInTheError) {
    fs::create_directories(plugIns);
    fs::permissions(plugIns, fs::perms(0775));
    EXPECT_EQ(errorOf([&] { install(context); }),
              AudioDriverInstallError::scriptFailed("Refusing to install the driver: other users can change " +
                                                    plugIns.string()));
    EXPECT_TRUE(fs::is_empty(plugIns));

    makeDriverBundle(context.installedDriver, "1.0");
    const auto installed = tree(plugIns);
    EXPECT_EQ(errorOf([&] { uninstall(context); }),
              AudioDriverInstallError::scriptFailed("Refusing to remove the driver: other users can change " +
                                                    plugIns.string()));
    EXPECT_EQ(tree(plugIns), installed);
}

TEST_F(AudioDriverInstallerTest, ToolsThatCannotBeWrittenSafelyRunNothing) {
    context.runner = launcher("exit 0");
    context.tools.copy = "/bin/cp -a $(id)";
    const auto unprepared = AudioDriverInstallError::scriptFailed("The install script could not be prepared.");
    EXPECT_EQ(errorOf([&] { install(context); }), unprepared);
    EXPECT_EQ(errorOf([&] { uninstall(context); }), unprepared);
    EXPECT_FALSE(launched());
    EXPECT_EQ(diagnostics.events(), (std::vector<std::string>{"driver_install_started", "driver_install_failed",
                                                              "driver_uninstall_started", "driver_uninstall_failed"}));
}

TEST(AudioDriverInstaller, TheRequirementNamesTheDriverAndTheTeam) {
    EXPECT_EQ(driverCodeRequirement(std::string("ABCDE12345")),
              "=identifier \"org.fenwold.harlune.driver\" and anchor apple generic and certificate leaf[subject.OU] = "
              "\"ABCDE12345\"");
    for (const std::optional<std::string>& team :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("abcde12345"),
          std::optional<std::string>("ABCDE1234"), std::optional<std::string>("ABCDE1234\"")}) {
        try {
            driverCodeRequirement(team);
            ADD_FAILURE() << team.value_or("(none)");
        } catch (const AudioDriverInstallError& error) {
            EXPECT_EQ(error, AudioDriverInstallError::scriptFailed(unsignedBuild));
        }
    }
}

// The build's own resource copy: sealed for the build's team (`make` passes one), it passes the
// check the install script makes; an unsigned build has no seal, and its installer refuses.
TEST(AudioDriverInstaller, TheBuildsResourceCopyPassesItsOwnRequirement) {
    const auto resource = resourceDriverURL();
    ASSERT_TRUE(resource && fs::is_directory(*resource));
    const auto team = currentTeamIdentifier();
    if (!team) {
        EXPECT_FALSE(fs::exists(*resource / "Contents" / "CodeManifest"));
        EXPECT_THROW(driverCodeRequirement(), AudioDriverInstallError);
        return;
    }
    const auto result = platform::ChildProcess::run(
        {bundleVerifierPath().string(), "--verify", "--strict", "-R", driverCodeRequirement(), resource->string()});
    EXPECT_EQ(result.status, 0) << result.errorOutput;
}

TEST(AudioDriverInstaller, TheLiveSetupUsesThisSystemsTools) {
    const auto live = DriverInstallContext::live(halPlugInsDirectory());
    EXPECT_EQ(live.installedDriver, halPlugInsDirectory() / "Harlune.driver");
    const auto request = (halPlugInsDirectory() / ".restart-request").string();
    EXPECT_EQ(live.restartCommand, "request=$(/bin/mktemp '" + request + ".XXXXXX') && { /bin/mv -f -T \"$request\" '" +
                                       request + "' || /bin/rm -f \"$request\"; } || true");
    EXPECT_EQ(DriverInstallContext::live("relative/HAL").installedDriver,
              fs::current_path() / "relative/HAL/Harlune.driver")
        << "the scripts walk the folder's way from /";
    EXPECT_EQ(live.ownFolder, fs::path("/usr/local/lib/harlune")) << "the removal takes away what the install made";
    EXPECT_EQ(DriverInstallContext::live("/tmp/mine/HAL").ownFolder, std::nullopt) << "a folder the user named stays";
    EXPECT_EQ(live.tools.codesign, bundleVerifierPath().string());
    EXPECT_TRUE(fs::exists(bundleVerifierPath()));

    for (auto launcher : {PrivilegeLauncher::pkexec, PrivilegeLauncher::sudo, PrivilegeLauncher::direct}) {
        const auto tools = linuxScriptTools(launcher, "/opt/verify");
        EXPECT_TRUE(unquotedToolsArePlain(tools));
        for (const auto& tool : {tools.chown, tools.mv, tools.mkdir, tools.mktemp, tools.chmod, tools.rm, tools.copy}) {
            EXPECT_TRUE(fs::exists(tool.substr(0, tool.find(' ')))) << tool;
        }
        EXPECT_EQ(tools.owner, launcher == PrivilegeLauncher::direct
                                   ? std::to_string(::getuid()) + ":" + std::to_string(::getgid())
                                   : "root:root");
    }
}

}  // namespace
}  // namespace harlune
