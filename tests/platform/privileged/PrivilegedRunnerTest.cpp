#include <gtest/gtest.h>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/privileged/PrivilegedRunner.h"

namespace harlune::platform {
namespace {

using namespace harlune::testsupport;
using Outcome = PrivilegedScriptResult::Outcome;

// Launchers standing in for pkexec and sudo: each writes the arguments it was given, one a line,
// to "arguments", then behaves as its script says.
class PrivilegedRunnerTest : public ::testing::Test {
protected:
    std::filesystem::path launcher(const std::string& name, const std::string& behaviour) {
        const auto path = folder.path() / name;
        writeExecutable(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  (folder.path() / "arguments").string() + "'\n" + behaviour + "\n");
        return path;
    }
    std::string arguments() { return readFile(folder.path() / "arguments"); }

    TemporaryFolder folder;
};

TEST_F(PrivilegedRunnerTest, TellsALaunchersOwnAnswerFromTheScripts) {
    const std::string runs = "exec \"$@\"";
    struct Case {
        const char* name;
        std::string behaviour;  // the launcher's
        std::string script;
        PrivilegedScriptResult expected;
    };
    const Case cases[] = {
        {"success", runs, "exit 0", {Outcome::succeeded, 0, ""}},
        {"dialog dismissed", "echo 'Request dismissed' >&2; exit 126", "exit 0", {Outcome::cancelled, 126, "Request dismissed\n"}},
        {"not authorised", "echo 'Error executing command as another user: Not authorized' >&2; exit 127", "exit 0",
         {Outcome::failed, 127, "Error executing command as another user: Not authorized\n"}},
        // pkexec finds no one to ask on a desktop without a polkit daemon, or without an agent.
        {"no authority", "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' >&2; exit 127",
         "exit 0",
         {Outcome::noAuthenticationAgent, 127,
          "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n"}},
        {"no authentication agent",
         "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", "exit 0",
         {Outcome::noAuthenticationAgent, 127, "Error executing command as another user: No authentication agent found.\n"}},
        {"the script says so itself", runs, "echo 'Error getting authority' >&2; exit 127",
         {Outcome::failed, 127, "Error getting authority\n"}},
        {"launcher fails silently", "exit 1", "exit 0", {Outcome::failed, 1, ""}},
        {"script fails", runs, "echo 'no space left' >&2; exit 4", {Outcome::failed, 4, "no space left\n"}},
        // The launcher's codes, used by the script, are the script's failures and not a refusal.
        {"script exits 126", runs, "exit 126", {Outcome::failed, 126, ""}},
        {"script exits 127", runs, "exit 127", {Outcome::failed, 127, ""}},
        // The script's output is discarded, so it cannot pass for the wrapper's report.
        {"script forges a status", runs, "echo 'script-status 0'; exit 9", {Outcome::failed, 9, ""}},
        {"launcher stopped", "kill -TERM $$", "exit 0", {Outcome::failed, 143, ""}},
    };
    for (const auto& c : cases) {
        const PrivilegedRunner runner(PrivilegeLauncher::pkexec, launcher("pkexec", c.behaviour));
        EXPECT_EQ(runner.run(c.script), c.expected) << c.name;
    }
}

TEST_F(PrivilegedRunnerTest, HandsTheShellTheScriptAsOneUntouchedArgument) {
    const std::string script = "exit 0\n# 'quotes' \"double\" \\back\\slash $HOME `tick` *\n\t end ";
    const PrivilegedRunner pkexec(PrivilegeLauncher::pkexec, launcher("pkexec", "exec \"$@\""), "/bin/dash");
    ASSERT_EQ(pkexec.run(script).outcome, Outcome::succeeded);
    const auto pkexecArguments = arguments();
    EXPECT_TRUE(pkexecArguments.starts_with("/bin/dash\n-c\n")) << pkexecArguments;
    EXPECT_TRUE(pkexecArguments.ends_with("\n/bin/dash\n" + script + "\n")) << pkexecArguments;

    // sudo never asks: without a password rule it refuses, and its message is the failure.
    const PrivilegedRunner sudo(PrivilegeLauncher::sudo,
                                launcher("sudo", "[ \"$1\" = -n ] && [ \"$2\" = -- ] || exit 99; shift 2; exec \"$@\""));
    EXPECT_EQ(sudo.run(script).outcome, Outcome::succeeded);
    EXPECT_TRUE(arguments().starts_with("-n\n--\n/bin/sh\n-c\n"));
    const PrivilegedRunner refusingSudo(PrivilegeLauncher::sudo,
                                        launcher("sudo", "echo 'sudo: a password is required' >&2; exit 1"));
    EXPECT_EQ(refusingSudo.run(script), (PrivilegedScriptResult{Outcome::failed, 1, "sudo: a password is required\n"}));
    // Only pkexec's 126 is a dismissed dialog.
    EXPECT_EQ(PrivilegedRunner(PrivilegeLauncher::sudo, launcher("sudo", "exit 126")).run(script).outcome, Outcome::failed);
}

TEST_F(PrivilegedRunnerTest, RunsDirectlyAsThisUser) {
    const PrivilegedRunner direct(PrivilegeLauncher::direct);
    EXPECT_EQ(direct.run("id -u >&2"), (PrivilegedScriptResult{Outcome::succeeded, 0, std::to_string(::getuid()) + "\n"}));
    EXPECT_EQ(direct.run("exit 126").outcome, Outcome::failed);
}

TEST_F(PrivilegedRunnerTest, AMissingLauncherIsAFailureThatSaysSo) {
    const PrivilegedRunner runner(PrivilegeLauncher::pkexec, folder.path() / "pkexec");
    const auto result = runner.run("exit 0");
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.errorOutput, (folder.path() / "pkexec").string() + ": No such file or directory");
}

TEST(PrivilegedRunnerSetting, ChoosesTheLauncherFromTheDefaults) {
    struct Case {
        std::optional<DefaultsValue> stored;
        PrivilegeLauncher expected;
    };
    const Case cases[] = {
        {std::nullopt, PrivilegeLauncher::pkexec},
        {std::string("pkexec"), PrivilegeLauncher::pkexec},
        {std::string("sudo"), PrivilegeLauncher::sudo},
        {std::string("direct"), PrivilegeLauncher::direct},
        {std::string("Direct"), PrivilegeLauncher::pkexec},
        {std::string("su"), PrivilegeLauncher::pkexec},
        {true, PrivilegeLauncher::pkexec},
    };
    const uid_t user = 1000;
    for (const auto& c : cases) {
        InMemoryUserDefaults defaults;
        if (c.stored) defaults.set(PrivilegedRunner::settingKey, *c.stored);
        EXPECT_EQ(PrivilegedRunner::configured(defaults, user).launcher(), c.expected);
        EXPECT_EQ(PrivilegedRunner::configured(defaults, 0).launcher(), PrivilegeLauncher::direct)
            << "root has the rights already";
    }
}

}  // namespace
}  // namespace harlune::platform
