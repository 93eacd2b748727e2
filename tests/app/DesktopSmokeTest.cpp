#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "app/support/ProgramEnvironment.h"

using harlune::app::testsupport::ProgramEnvironment;

namespace {

// A private X display for the test; none where Xvfb is missing or does not start.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) return;
        // Xvfb picks a free display itself and writes its number to the descriptor named.
        server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"});
        const QDeadlineTimer deadline(10000);
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(int(deadline.remainingTime()))) {
            number += server_.readAllStandardOutput();
        }
        if (number.trimmed().isEmpty()) return;
        name_ = ":" + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished(5000);
    }

    // ":N"; empty when there is no display.
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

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
    VirtualDisplay display;
    if (display.name().isEmpty()) GTEST_SKIP() << "no virtual display (Xvfb) here";
    ProgramEnvironment world;
    auto environment = world.environment;
    environment.insert("DISPLAY", display.name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("QT_SCALE_FACTOR");
    // Under AddressSanitizer: the X keyboard library reads its keymap with a bounded strndup of
    // text without a terminating NUL, which the strict string check reports as an overflow; and
    // the desktop's system libraries keep memory to the end (desktop-leaks.supp).
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        environment.insert("LSAN_OPTIONS", "suppressions=" HARLUNE_TEST_FIXTURES "/app/desktop-leaks.supp");
    }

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

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(startedSessions(world.diagnosticsLog()),
              (std::set<std::string>{"Chat", "Game", "Player", "Podcasts", "Radio"}));
}

}  // namespace
