#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace harlune::platform {

class UserDefaults;

// How a script gets administrator rights: pkexec asks through the desktop's authentication dialog,
// sudo only when no password is needed (-n), direct runs it as this user (tests, and a plug-in
// folder the user can write).
enum class PrivilegeLauncher { pkexec, sudo, direct };

std::string_view toString(PrivilegeLauncher launcher);
std::optional<PrivilegeLauncher> parsePrivilegeLauncher(std::string_view text);

struct PrivilegedScriptResult {
    enum class Outcome {
        succeeded,  // the script ran and exited with 0
        cancelled,  // the user dismissed the authentication dialog; the script did not run
        // No authentication dialog could be shown: pkexec found no authority or authentication
        // agent to ask (none runs on this desktop); the script did not run.
        noAuthenticationAgent,
        failed,  // anything else: refused, not authorised, or the script failed
    };
    Outcome outcome = Outcome::succeeded;
    // The script's exit status when it ran, else the launcher's.
    int exitStatus = 0;
    // Standard error of the launcher and the script (at most ChildProcess::maxCollectedBytes).
    std::string errorOutput;

    bool operator==(const PrivilegedScriptResult&) const = default;
};

// Runs a shell script with administrator rights and blocks until it ends. The script reaches the
// shell as one argument, with no quoting layer in between. Its standard output is discarded.
//
// A launcher answers with exit codes of its own (pkexec: 126 when the dialog was dismissed, 127 when
// authorisation failed), which a script could also use. So the script runs inside a small wrapper
// that reports the script's status on standard output: a status found there is the script's, and
// only without one is the exit code the launcher's.
class PrivilegedRunner {
public:
    // The user defaults key that chooses the launcher: "pkexec" (also when missing or unknown),
    // "sudo" or "direct". A process that runs as root (`effectiveUser` 0) already has the rights
    // and runs the script directly, whatever is chosen.
    static constexpr const char* settingKey = "harlune.privilegedRunner";
    static PrivilegedRunner configured(const UserDefaults& defaults, uid_t effectiveUser = ::geteuid());

    // `program` replaces the launcher's own path ("/usr/bin/pkexec", "/usr/bin/sudo"; unused by
    // direct); `shell` is the shell that runs the script.
    explicit PrivilegedRunner(PrivilegeLauncher launcher, std::filesystem::path program = {},
                              std::filesystem::path shell = "/bin/sh");

    PrivilegeLauncher launcher() const { return launcher_; }
    // Whether running a script asks the user for an administrator password: only through pkexec's
    // dialog; sudo runs only where it asks none, and direct asks nothing.
    bool asksForPassword() const { return launcher_ == PrivilegeLauncher::pkexec; }
    PrivilegedScriptResult run(const std::string& script) const;

private:
    PrivilegeLauncher launcher_;
    std::filesystem::path program_;
    std::filesystem::path shell_;
};

}  // namespace harlune::platform
