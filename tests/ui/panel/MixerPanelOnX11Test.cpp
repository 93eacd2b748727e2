#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <xcb/xcb.h>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"
#include "ui/UiTestSupport.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerPanel.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/OwnWindowClient.h"
#include "ui/support/VirtualXServer.h"

using namespace harlune;
using namespace harlune::ui;
using namespace harlune::ui::testsupport;

namespace {

constexpr int waitLimitMs = 10000;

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

// The workspace the panel's X window asks to be on; none when it does not say.
std::optional<std::uint32_t> requestedWorkspace(const MixerPanel& panel) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    constexpr char name[] = "_NET_WM_DESKTOP";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(panel.windowHandle()->winId());
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!property || xcb_get_property_value_length(property.get()) != 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
}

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

    MixerPanel& panel = *controller.panel();
    EXPECT_EQ(requestedWorkspace(panel), 0xFFFFFFFFu) << "the panel asks to be on every workspace";

    // Xvfb runs no compositing manager: the panel is cut to its card and footer.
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
    const QProcessEnvironment environment = server.clientEnvironment(QProcessEnvironment::systemEnvironment());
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
