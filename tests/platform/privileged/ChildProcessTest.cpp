#include <gtest/gtest.h>

#include <csignal>

#include "platform/privileged/ChildProcess.h"

namespace harlune::platform {
namespace {

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
    const auto result = ChildProcess::run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3", "sh"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out");
    EXPECT_EQ(result.errorOutput, "err");
}

// A child that fills one pipe while the parent waits on the other would hang a naive reader; the
// rest of a flood is read and dropped.
TEST(ChildProcess, DrainsFloodsOnBothStreamsAndKeepsTheirBeginning) {
    const auto result = ChildProcess::run(
        {"/bin/sh", "-c", "i=0; while [ $i -lt 2000 ]; do echo 0123456789abcdef0123456789abcdef0123456789abcdef012345678; "
                          "echo fedcba9876543210fedcba9876543210 >&2; i=$((i+1)); done"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), ChildProcess::maxCollectedBytes);
    EXPECT_EQ(result.errorOutput.size(), ChildProcess::maxCollectedBytes);
    EXPECT_TRUE(result.output.starts_with("0123456789abcdef"));
}

TEST(ChildProcess, ReportsSignalsAndProgramsThatCannotStart) {
    EXPECT_EQ(ChildProcess::run({"/bin/sh", "-c", "kill -TERM $$"}).status, 128 + SIGTERM);

    const auto missing = ChildProcess::run({"/nonexistent/program"});
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.errorOutput, "/nonexistent/program: No such file or directory");
}

// The shell scripts it runs trap these signals; one that this process ignores must not stay
// ignored in the child, where a shell could not trap it.
TEST(ChildProcess, StartsTheChildWithDefaultSignalHandling) {
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    const auto result = ChildProcess::run({"/bin/sh", "-c", "trap 'echo trapped; exit 5' TERM; kill -TERM $$; sleep 5"});
    std::signal(SIGTERM, previous);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.output, "trapped\n");
}

}  // namespace
}  // namespace harlune::platform
