#include "platform/privileged/PrivilegedRunner.h"

#include <charconv>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/privileged/ChildProcess.h"

namespace harlune::platform {

namespace {

// Runs the script ($1) in a shell of its own ($0), its output discarded, then reports its status
// on standard output, which nothing else writes to.
constexpr const char* wrapper = "\"$0\" -c \"$1\" >/dev/null; echo \"script-status $?\"";
constexpr std::string_view statusMarker = "script-status ";

// The script's status from the wrapper's report; none when the wrapper did not report (the
// launcher did not run it, or the wrapper itself was stopped).
std::optional<int> reportedStatus(const std::string& output) {
    if (!output.starts_with(statusMarker) || !output.ends_with('\n')) return std::nullopt;
    const char* first = output.data() + statusMarker.size();
    const char* last = output.data() + output.size() - 1;
    int status = 0;
    const auto [end, error] = std::from_chars(first, last, status);
    if (error != std::errc() || end != last) return std::nullopt;
    return status;
}

// What a launcher's own exit means. pkexec answers 126 for a dismissed dialog, and 127 for every
// refusal: its message tells one that found no one to ask apart from one that was not authorised.
PrivilegedScriptResult::Outcome launcherOutcome(PrivilegeLauncher launcher, const ChildProcess::Result& result) {
    using Outcome = PrivilegedScriptResult::Outcome;
    if (launcher != PrivilegeLauncher::pkexec) return Outcome::failed;
    if (result.status == 126) return Outcome::cancelled;
    const bool noOneToAsk = result.errorOutput.find("Error getting authority") != std::string::npos ||
                            result.errorOutput.find("No authentication agent found") != std::string::npos;
    return result.status == 127 && noOneToAsk ? Outcome::noAuthenticationAgent : Outcome::failed;
}

std::filesystem::path defaultProgram(PrivilegeLauncher launcher) {
    switch (launcher) {
    case PrivilegeLauncher::pkexec:
        return "/usr/bin/pkexec";
    case PrivilegeLauncher::sudo:
        return "/usr/bin/sudo";
    case PrivilegeLauncher::direct:
        break;
    }
    return {};
}

}  // namespace

std::string_view toString(PrivilegeLauncher launcher) {
    switch (launcher) {
    case PrivilegeLauncher::pkexec:
        return "pkexec";
    case PrivilegeLauncher::sudo:
        return "sudo";
    case PrivilegeLauncher::direct:
        return "direct";
    }
    return {};
}

std::optional<PrivilegeLauncher> parsePrivilegeLauncher(std::string_view text) {
    for (auto launcher : {PrivilegeLauncher::pkexec, PrivilegeLauncher::sudo, PrivilegeLauncher::direct}) {
        if (toString(launcher) == text) return launcher;
    }
    return std::nullopt;
}

PrivilegedRunner PrivilegedRunner::configured(const UserDefaults& defaults, uid_t effectiveUser) {
    if (effectiveUser == 0) return PrivilegedRunner(PrivilegeLauncher::direct);
    const auto chosen = defaults.string(settingKey);
    return PrivilegedRunner(parsePrivilegeLauncher(chosen.value_or("")).value_or(PrivilegeLauncher::pkexec));
}

PrivilegedRunner::PrivilegedRunner(PrivilegeLauncher launcher, std::filesystem::path program,
                                   std::filesystem::path shell)
    : launcher_(launcher),
      program_(program.empty() ? defaultProgram(launcher) : std::move(program)),
      shell_(std::move(shell)) {}

PrivilegedScriptResult PrivilegedRunner::run(const std::string& script) const {
    std::vector<std::string> arguments;
    switch (launcher_) {
    case PrivilegeLauncher::pkexec:
        arguments = {program_.string()};
        break;
    case PrivilegeLauncher::sudo:
        arguments = {program_.string(), "-n", "--"};
        break;
    case PrivilegeLauncher::direct:
        break;
    }
    arguments.insert(arguments.end(), {shell_.string(), "-c", wrapper, shell_.string(), script});

    auto result = ChildProcess::run(std::move(arguments));
    if (const auto status = reportedStatus(result.output)) {
        using Outcome = PrivilegedScriptResult::Outcome;
        return {*status == 0 ? Outcome::succeeded : Outcome::failed, *status, std::move(result.errorOutput)};
    }
    return {launcherOutcome(launcher_, result), result.status, std::move(result.errorOutput)};
}

}  // namespace harlune::platform
