#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QProcess>

#include "app/SingleInstance.h"
#include "app/support/ProgramEnvironment.h"

using namespace harlune::app;
using harlune::app::testsupport::ProgramEnvironment;

namespace {

// Runs the program to its end while this process keeps answering on its event loop.
int runProgram(QProcess& program) {
    program.start();
    while (!program.waitForFinished(10)) {
        if (program.state() == QProcess::NotRunning) break;
        QCoreApplication::processEvents();
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

TEST(SingleInstanceTest, ASecondCopyReachesTheFirstAndExitsWithoutStarting) {
    ProgramEnvironment world;
    SingleInstance first(world.runtime());
    int activations = 0;
    ASSERT_EQ(first.claim([&] { ++activations; }), SingleInstance::Claim::first);

    QProcess second;
    second.setProgram(HARLUNE_PROGRAM);
    auto environment = world.environment;
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    EXPECT_EQ(runProgram(second), 0);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(std::filesystem::exists(world.diagnosticsLog())) << "the second copy started no mixer";
}

TEST(SingleInstanceTest, TheLockGoesWithItsHolderAndALeftoverSocketDoesNotStopTheNextCopy) {
    ProgramEnvironment world;
    {
        SingleInstance first(world.runtime());
        ASSERT_EQ(first.claim({}), SingleInstance::Claim::first);
    }
    std::ofstream(world.runtime() / "harlune.socket") << "left by a copy that crashed";
    SingleInstance next(world.runtime());
    EXPECT_EQ(next.claim({}), SingleInstance::Claim::first);
    EXPECT_EQ(std::filesystem::status(next.socketPath()).type(), std::filesystem::file_type::socket);
    EXPECT_EQ(std::filesystem::status(next.socketPath()).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

}  // namespace
