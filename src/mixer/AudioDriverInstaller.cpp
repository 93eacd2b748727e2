/*
 * Turns a DriverInstallContext into a shell script, runs it with the context's runner and reports
 * a bad ending as an AudioDriverInstallError. live() gathers the paths, tools, restart command and
 * runner of the running program. install and uninstall build their script first, log the start and
 * pass the script to runLogged, which refuses unsuitable tools before runPrivilegedShellScript
 * runs anything. That call maps the runner's outcome to a return or an exception, and success is
 * logged only once it has returned.
 */
#include "mixer/AudioDriverInstaller.h"

#include <unistd.h>

#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "mixer/AudioDriverStatusCheck.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/security/SigningIdentity.h"

namespace harlune::AudioDriverInstaller {

namespace fs = std::filesystem;
using platform::PrivilegedScriptResult;
using platform::PrivilegeLauncher;

namespace {

// What a refused set of tools gives: the script could not be written safely, so it is not run.
constexpr const char* unpreparedScript = "The install script could not be prepared.";

void logDriverEvent(DiagnosticsSeverity severity, const char* event, const char* message,
                    DiagnosticsMetadata metadata = {}) {
    DiagnosticsLogger::log({
        .severity = severity,
        .subsystem = "driver",
        .event = event,
        .message = message,
        .metadata = std::move(metadata),
    });
}

std::string trimmed(const std::string& text) {
    constexpr const char* blank = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blank);
    // Text of blanks alone has no first character to start from, and substr would throw for npos.
    if (first == std::string::npos) return {};
    // Both positions are inclusive, hence the + 1: " ab\n" has its first at 1 and its last at 2,
    // which gives the length 2.
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Logs the start, runs the script and logs how it ended; what it throws is rethrown.
void runLogged(const std::string& script, const DriverInstallContext& context, const char* failedEvent,
               const char* failedMessage) {
    try {
        // Thrown inside the try, so that refused tools are logged as a failed attempt just as a
        // failed script is.
        if (!unquotedToolsArePlain(context.tools)) throw AudioDriverInstallError::scriptFailed(unpreparedScript);
        runPrivilegedShellScript(script, context.runner);
    } catch (const AudioDriverInstallError& error) {
        // A cancellation comes this way too and is logged under the failed event, with the
        // cancelled text as its error.
        logDriverEvent(DiagnosticsSeverity::warning, failedEvent, failedMessage, {{"error", error.description()}});
        throw;
    }
}

}  // namespace

DriverInstallContext DriverInstallContext::live(const fs::path& plugInFolder) {
    auto runner = platform::PrivilegedRunner::configured(*platform::UserDefaults::standard());
    // The scripts walk the folder's way from /.
    const auto folder = fs::absolute(plugInFolder);
    // The initialisers run in the order written: tools reads the runner's launcher before the last
    // one moves the runner away. For /usr/local/lib/harlune/Plug-Ins/HAL, two steps up give
    // /usr/local/lib/harlune as ownFolder; the folders are compared as written, with no links
    // resolved.
    return {
        .resourceDriver = resourceDriverURL(),
        .installedDriver = folder / virtual_device_driver::bundleName,
        // "harlune" in /usr/local/lib, above Plug-Ins/HAL, is named after this program: what it
        // holds is the install's.
        .ownFolder = folder == halPlugInsDirectory() ? std::optional(folder.parent_path().parent_path()) : std::nullopt,
        .teamIdentifier = currentTeamIdentifier(),
        .tools = linuxScriptTools(runner.launcher(), bundleVerifierPath()),
        .restartCommand = AudioDriverInstaller::restartCommand(folder),
        .runner = std::move(runner),
    };
}

// The tools are named by absolute paths, so the script does not depend on PATH to find them. The
// owner has the user:group form that chown takes: a direct run by user 1000 of group 1000 gives
// "1000:1000".
InstallScriptTools linuxScriptTools(PrivilegeLauncher launcher, fs::path verifier) {
    return {
        .chown = "/bin/chown",
        .codesign = verifier.string(),
        .mv = "/bin/mv",
        .mkdir = "/bin/mkdir",
        .mktemp = "/bin/mktemp",
        .chmod = "/bin/chmod",
        .rm = "/bin/rm",
        .copy = "/bin/cp -a",
        .owner = launcher == PrivilegeLauncher::direct ? std::to_string(::getuid()) + ":" + std::to_string(::getgid())
                                                       : "root:root",
    };
}

// /proc/self/exe is a link to the running program, so the verifier's folder is found whatever the
// working directory or the name the program was started by.
fs::path bundleVerifierPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / "harlune-bundle-manifest";
}

std::string restartCommand(const fs::path& plugInFolder) {
    // A new file each time, made where no one else can have put anything (mktemp creates it
    // exclusively) and renamed over the request: opening the request itself would follow a link
    // that someone put there, even one put there after it was removed. -T replaces a link to a
    // folder rather than moving into the folder.
    const auto file = platform::RestartRequestWatch::requestFile(plugInFolder).string();
    // The template lies beside the request, so the rename stays within one folder. The braces tie
    // the rm to a failed mv; without them a failed mktemp would also reach the rm, with an empty
    // name. The closing true makes the whole command succeed whichever step failed.
    return "request=$(/bin/mktemp " + shellQuoted(file + ".XXXXXX") + ") && { /bin/mv -f -T \"$request\" " +
           shellQuoted(file) + " || /bin/rm -f \"$request\"; } || true";
}

void install(const DriverInstallContext& context) {
    std::error_code error;
    // The error code is there to keep exists from throwing; a copy that cannot be examined counts
    // as missing.
    if (!context.resourceDriver || !fs::exists(*context.resourceDriver, error)) {
        throw AudioDriverInstallError::noBundledDriver();
    }
    // Throws for an unsigned build. It has to stay ahead of the started event, or the log would
    // show a start with no ending.
    const auto requirement = driverCodeRequirement(context.teamIdentifier);
    const auto script = std::string(environmentPrefix) + "\n" +
                        makeInstallScript(*context.resourceDriver, context.installedDriver, requirement,
                                          context.restartCommand, context.tools);
    logDriverEvent(DiagnosticsSeverity::info, "driver_install_started", "Installing audio driver",
                   {{"target", context.installedDriver.string()}});
    runLogged(script, context, "driver_install_failed", "Audio driver install failed");
    logDriverEvent(DiagnosticsSeverity::info, "driver_install_succeeded", "Audio driver installed");
}

// Needs neither the resource copy nor a signing team, so a build that cannot install the driver
// can still remove one.
void uninstall(const DriverInstallContext& context) {
    const auto script = std::string(environmentPrefix) + "\n" +
                        makeRemovalScript(context.installedDriver, context.restartCommand, context.ownFolder,
                                          context.tools);
    logDriverEvent(DiagnosticsSeverity::info, "driver_uninstall_started", "Removing audio driver");
    runLogged(script, context, "driver_uninstall_failed", "Audio driver removal failed");
    logDriverEvent(DiagnosticsSeverity::info, "driver_uninstall_succeeded", "Audio driver removed");
}

std::optional<std::string> currentTeamIdentifier() { return platform::signingTeamIdentifier(); }

std::string driverCodeRequirement() { return driverCodeRequirement(currentTeamIdentifier()); }

std::string driverCodeRequirement(const std::optional<std::string>& teamIdentifier) {
    // The identifier is put between quotation marks below, where a quotation mark of its own would
    // end the string early and change the requirement's meaning.
    if (!teamIdentifier || !platform::isValidTeamIdentifier(*teamIdentifier)) {
        throw AudioDriverInstallError::scriptFailed(
            "This build of Harlune is not signed, so the audio driver cannot be verified.");
    }
    // The leading = follows codesign's convention for a requirement given as text rather than as a
    // file. A team ABCDE12345 ends it with certificate leaf[subject.OU] = "ABCDE12345".
    return std::string("=identifier \"") + virtual_device_driver::codeIdentifier +
           "\" and anchor apple generic and certificate leaf[subject.OU] = \"" + *teamIdentifier + "\"";
}

void runPrivilegedShellScript(const std::string& script) {
    runPrivilegedShellScript(script, platform::PrivilegedRunner::configured(*platform::UserDefaults::standard()));
}

void runPrivilegedShellScript(const std::string& script, const platform::PrivilegedRunner& runner) {
    const auto result = runner.run(script);
    switch (result.outcome) {
    case PrivilegedScriptResult::Outcome::succeeded:
        return;
    case PrivilegedScriptResult::Outcome::cancelled:
        throw AudioDriverInstallError::cancelled();
    case PrivilegedScriptResult::Outcome::noAuthenticationAgent:
        throw AudioDriverInstallError::noAdministratorPrompt();
    case PrivilegedScriptResult::Outcome::failed:
        // The one outcome that goes on below the switch, where its message is put together.
        break;
    }
    auto message = trimmed(result.errorOutput);
    // Output of blanks alone counts as none: exit status 1 with just a line break gives "Unknown
    // error 1".
    if (message.empty()) message = "Unknown error " + std::to_string(result.exitStatus);
    throw AudioDriverInstallError::scriptFailed(std::move(message));
}

}  // namespace harlune::AudioDriverInstaller
