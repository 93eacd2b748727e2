#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "mixer/AudioDriverInstallError.h"
#include "mixer/DriverInstallScript.h"
#include "platform/privileged/PrivilegedRunner.h"

// Installing, updating and removing the HAL driver with administrator rights. Free operations on
// the main thread; install and uninstall block it while the authentication dialog and the script
// run. Where the driver lives and its status are AudioDriverStatusCheck's.
namespace harlune::AudioDriverInstaller {

// What installing and removing reach outside the process. live() is the running application's;
// tests give their own folders, team, tools and runner.
struct DriverInstallContext {
    std::optional<std::filesystem::path> resourceDriver;
    std::filesystem::path installedDriver;
    // The highest of the folders the install may make on the way to the plug-in folder, which the
    // removal takes away again when empty; none for a folder the user named (see makeRemovalScript).
    std::optional<std::filesystem::path> ownFolder = std::nullopt;
    std::optional<std::string> teamIdentifier;
    InstallScriptTools tools;
    std::string restartCommand;
    platform::PrivilegedRunner runner{platform::PrivilegeLauncher::pkexec};

    // The resource copy, the driver's place in the audio system's `plugInFolder`, the installer's
    // own folder when that is the installer's plug-in folder, the build's signing team, this
    // system's tools for the runner chosen in the user defaults, and a restart of the audio system
    // that loads from that folder.
    static DriverInstallContext live(const std::filesystem::path& plugInFolder);
};

// This system's tools for the script. A privileged script makes the installed copy root's; one run
// directly (as this user) makes it this user's, which is all it can do.
InstallScriptTools linuxScriptTools(platform::PrivilegeLauncher launcher, std::filesystem::path verifier);
// The verifier of the driver bundle's seal, beside the running program.
std::filesystem::path bundleVerifierPath();
// Asks the audio system that loads from `plugInFolder` to restart; never fails.
std::string restartCommand(const std::filesystem::path& plugInFolder);

// Copies the resource copy over the installed driver (see makeInstallScript) and logs the attempt.
// Throws noBundledDriver without a resource copy and scriptFailed for an unsigned build, before
// anything runs or is logged; else what running the script throws.
void install(const DriverInstallContext& context);
// Removes the installed driver and what the install made (see makeRemovalScript), succeeding when
// there is no driver, and logs the attempt.
void uninstall(const DriverInstallContext& context);

// The signing team of this build; none for an unsigned build.
std::optional<std::string> currentTeamIdentifier();
// The code requirement a driver copy must satisfy: the driver's code identifier, signed by this
// build's team. Throws scriptFailed for an unsigned build, and for a team that is not ten
// upper-case letters or digits (nothing else may enter the requirement's quotation marks).
std::string driverCodeRequirement();
std::string driverCodeRequirement(const std::optional<std::string>& teamIdentifier);

// Runs the script with the runner chosen in the user defaults, or with `runner`, and blocks until
// it ends. Throws cancelled when the user dismissed the authentication dialog, and scriptFailed
// with the trimmed standard error (else "Unknown error N") for every other failure.
void runPrivilegedShellScript(const std::string& script);
void runPrivilegedShellScript(const std::string& script, const platform::PrivilegedRunner& runner);

}  // namespace harlune::AudioDriverInstaller
