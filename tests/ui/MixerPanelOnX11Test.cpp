#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"
#include "ui/MixerPanel.h"
#include "ui/MixerWindowController.h"
#include "ui/UiTestSupport.h"
#include "ui/VUMeterTick.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/OwnWindowClient.h"

using namespace harlune;
using namespace harlune::ui;
using namespace harlune::ui::testsupport;

namespace {

constexpr int waitLimitMs = 10000;

// An X server of this test's own, on a display number the server picks, so that parallel runs
// never collide.
class VirtualXServer {
public:
    ~VirtualXServer() {
        server_.terminate();
        if (!server_.waitForFinished(3000)) server_.kill();
    }

    // The display's name, ":N"; empty when no server could be started.
    QString start() {
        const QString program = QStandardPaths::findExecutable("Xvfb");
        if (program.isEmpty()) return {};
        server_.start(program, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;
        while (!number.contains('\n')) {
            if (!server_.waitForReadyRead(waitLimitMs)) return {};
            number += server_.readAllStandardOutput();
        }
        return ":" + QString::fromLatin1(number.trimmed());
    }

private:
    QProcess server_;
};

// Another X client that takes the focus with a window of its own, until it goes.
class OtherClient {
public:
    ~OtherClient() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }

    bool activate() {
        process_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ownWindowClientArgument)});
        return process_.waitForReadyRead(waitLimitMs) && process_.readLine().trimmed() == "active";
    }

private:
    QProcess process_;
};

bool applicationActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// The panel in this process, on the X server: the focus going to another client is the outside
// click.
void runOnX11() {
    FakeMixerRoutingModel model;
    model.runtimeState.set(MixerRuntimeState::ready());
    platform::Workspace workspace;
    platform::InMemoryUserDefaults defaults;
    platform::ManualLoop loop;
    VUMeterTick meterClock(loop);
    MixerWindowController controller(model, [] { return std::make_unique<QMenu>(); }, [] {},
                                     {.workspace = workspace, .defaults = defaults, .meterClock = &meterClock});
    const QRect statusItem(1100, 0, 24, 24);

    controller.show(statusItem);
    ASSERT_TRUE(runEventsUntil([&] { return controller.panel()->isActiveWindow() && applicationActive(); }))
        << "the panel takes the focus when shown";

    // Xvfb runs no compositing manager: the panel is cut to its card and footer.
    MixerPanel& panel = *controller.panel();
    ASSERT_TRUE(panel.isShaped());
    EXPECT_FALSE(panel.mask().contains({2, 2})) << "the margin around the card";
    EXPECT_FALSE(panel.mask().contains({10, 10})) << "outside the card's rounded corner";
    EXPECT_TRUE(panel.mask().contains(panel.rect().center()));
    const int wider = panel.width() + 40;
    panel.resize(wider, panel.height());
    EXPECT_TRUE(runEventsUntil([&] { return panel.mask().contains({wider - 20, panel.height() / 2}); }))
        << "the shape follows a resize";
    {
        OtherClient other;
        ASSERT_TRUE(other.activate());
        EXPECT_TRUE(runEventsUntil([&] { return !controller.isPanelVisible(); })) << "the unpinned panel hides";
        EXPECT_EQ(meterClock.subscribers(), 0);
    }

    controller.togglePinned();
    controller.show(statusItem);
    ASSERT_TRUE(runEventsUntil([&] { return controller.panel()->isActiveWindow() && applicationActive(); }));
    {
        OtherClient other;
        ASSERT_TRUE(other.activate());
        ASSERT_TRUE(runEventsUntil([] { return !applicationActive(); })) << "the application lost the focus";
        EXPECT_TRUE(controller.isPanelVisible()) << "the pinned panel stays";
    }
}

TEST(MixerPanelOnX11Test, ASecondClientTakingTheFocusHidesTheUnpinnedPanelAndLeavesAPinnedOne) {
    if (QGuiApplication::platformName() == "xcb") {
        runOnX11();
        return;
    }
    // Offscreen there is no other client: run this test again in a process of its own on a virtual
    // X server.
    VirtualXServer server;
    const QString display = server.start();
    if (display.isEmpty()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";

    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // The virtual display has no desktop session: no session bus either (the machine's own would
    // otherwise be looked for, or one started).
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // Under AddressSanitizer: the X keyboard library reads a counted string with strndup, which the
    // strict string check takes for a read past its end.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    }
    panel.setProcessEnvironment(environment);
    panel.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    panel.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(panel.waitForFinished(30000));
    const QString output = QString::fromUtf8(panel.readAll());
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(panel.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
