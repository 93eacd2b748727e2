#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "ui/support/VirtualXServer.h"

using harlune::app::testsupport::ProgramEnvironment;
using harlune::app::testsupport::eventually;
using namespace std::chrono_literals;

namespace {

// The applications whose mixer sessions the diagnostics log says were started.
std::set<std::string> startedSessions(const std::filesystem::path& log) {
    std::set<std::string> applications;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "session_started") {
            applications.insert(event["metadata"].value("app", ""));
        }
    }
    return applications;
}

// The real program on a virtual display, on the built-in scene: its panel shows at launch (a
// first run, and the display has no tray) with a card for each playing application, and SIGTERM
// ends it through the handshake: exit status 0, the log written, no audio-system object left (the
// program says so and fails otherwise). The picture of the panel is kept in the build's artefacts.
TEST(DesktopSmokeTest, TheProgramShowsItsPanelAndQuitsCleanlyOnSigterm) {
    harlune::ui::testsupport::VirtualXServer server;
    if (server.start().isEmpty()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    ProgramEnvironment world;
    auto environment = server.clientEnvironment(world.environment);
    environment.remove("QT_SCALE_FACTOR");

    QProcess program;
    program.setProgram(HARLUNE_PROGRAM);
    program.setProcessEnvironment(environment);
    program.start();
    ASSERT_TRUE(program.waitForStarted(5000));

    std::filesystem::create_directories(HARLUNE_ARTEFACTS_DIR);
    const QString picture = QString(HARLUNE_ARTEFACTS_DIR) + "/desktop-panel.png";
    QFile::remove(picture);
    QProcess screenshot;
    screenshot.setProcessEnvironment(environment);
    screenshot.start(HARLUNE_SCREENSHOT_TOOL, {"Harlune", picture, "20"});
    ASSERT_TRUE(screenshot.waitForFinished(30000));
    EXPECT_EQ(screenshot.exitCode(), 0) << screenshot.readAllStandardError().toStdString();
    const QImage panel(picture);
    EXPECT_EQ(panel.size(), QSize(480, 720));

    // A picture can be taken before the mixer has started; the quit is asked of a running one.
    const std::set<std::string> playing{"Chat", "Game", "Player", "Podcasts", "Radio"};
    ASSERT_TRUE(eventually([&] { return startedSessions(world.diagnosticsLog()) == playing; }, 60s));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(startedSessions(world.diagnosticsLog()), playing) << "the log is whole after the quit";
}

}  // namespace
