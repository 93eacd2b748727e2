/*
 * Checks the panel against a real X server: its window properties, its shape, and which presses
 * hide it. The test runs in two processes. Started off X11, it brings up a virtual server and
 * launches its own binary there, filtered to this one test; that child finds itself on the xcb
 * platform and does the checks. A third process, the same binary in another role, owns the foreign
 * window that takes the focus and receives the outside clicks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <xcb/xcb.h>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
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

// Limit for the other client's first line of output, which includes its start and its window
// getting the focus.
constexpr int waitLimitMs = 10000;

// Another X client that takes the focus with a window of its own, until it goes.
class OtherClient {
public:
    // Closing the write channel gives the client an end of file on its standard input. It has
    // three seconds to exit after that, and is killed if it is still running.
    ~OtherClient() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }

    // Starts this same test binary with the argument that makes it the other client, then blocks
    // until it writes something. Only a first line of "active" counts as success; a timeout or any
    // other line gives false.
    bool activate() {
        process_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ownWindowClientArgument)});
        return process_.waitForReadyRead(waitLimitMs) && process_.readLine().trimmed() == "active";
    }

private:
    QProcess process_;
};

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    // The 1 asks the server for an existing atom only, so looking up a name creates nothing and an
    // unknown one comes back as XCB_ATOM_NONE. xcb hands out replies allocated with malloc, hence
    // std::free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The values of one of the panel's X window properties, as 32-bit items.
std::vector<std::uint32_t> property(const MixerPanel& panel, std::string_view name, xcb_atom_t type) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t named = atom(connection, name);
    if (named == XCB_ATOM_NONE) return {};
    // Needs a panel that has been shown, since windowHandle() is null before the native window
    // exists.
    const auto window = static_cast<xcb_window_t>(panel.windowHandle()->winId());
    // Reads from the start of the property without deleting it, at most 64 items of 32 bits. If
    // the property is absent or has another type than `type`, the server sends no value and the
    // result is an empty vector.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, named, type, 0, 64), nullptr),
        &std::free);
    if (!reply) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: three atoms come as 12 bytes, and 12 / 4 gives three values.
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

bool applicationActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// A left click at `at` on the display, through the X server's test extension, as if by the user.
bool clickAt(QPoint at) {
    QProcess xdotool;
    xdotool.start("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    // Runs this process's events while xdotool works, rather than blocking, because the panel that
    // may receive the press lives here. False if the tool has not finished within the limit or
    // reports an error.
    return runEventsUntil([&] { return xdotool.state() == QProcess::NotRunning; }) && xdotool.exitCode() == 0;
}

// Lets the application handle what the X server sends for `period`.
void settle(std::chrono::milliseconds period = std::chrono::milliseconds(300)) {
    // The condition is never met, so the whole period passes. That is what a check for something
    // not happening needs: a wrong hide gets the time to show itself.
    runEventsUntil([] { return false; }, period);
}

// The panel in this process, on the X server, with the real outside-click monitor: presses on the
// display are what it watches, not the focus.
void runOnX11() {
    FakeMixerRoutingModel model;
    model.runtimeState.set(MixerRuntimeState::ready());
    platform::InMemoryUserDefaults defaults;
    platform::ManualLoop loop;
    VUMeterTick meterClock(loop);
    // The services name no outside-click monitor, which leaves the controller to the one for the
    // display.
    MixerWindowController controller(model, [] { return std::make_unique<QMenu>(); }, {[] {}, [] {}},
                                     {.defaults = defaults, .meterClock = &meterClock});
    const QRect statusItem(1100, 0, 24, 24);

    controller.show(statusItem);
    ASSERT_TRUE(runEventsUntil([&] { return controller.panel()->isActiveWindow() && applicationActive(); }))
        << "the panel takes the focus when shown";

    MixerPanel& panel = *controller.panel();
    EXPECT_EQ(property(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<std::uint32_t>{0xFFFFFFFFu})
        << "the panel asks to be on every workspace";
    const auto states = property(panel, "_NET_WM_STATE", XCB_ATOM_ATOM);
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), atom(connection, state)), states.end()) << state;
    }

    // Xvfb runs no compositing manager: the panel is cut to its card and footer.
    ASSERT_TRUE(panel.isShaped());
    EXPECT_FALSE(panel.mask().contains({2, 2})) << "the margin around the card";
    EXPECT_FALSE(panel.mask().contains({10, 10})) << "outside the card's rounded corner";
    EXPECT_TRUE(panel.mask().contains(panel.rect().center()));
    // The probed point lies 20 pixels to the right of the panel's old right edge, so a mask left
    // at the old size cannot contain it.
    const int wider = panel.width() + 40;
    panel.resize(wider, panel.height());
    EXPECT_TRUE(runEventsUntil([&] { return panel.mask().contains({wider - 20, panel.height() / 2}); }))
        << "the shape follows a resize";

    const QPoint onOther = QRect(40, 40, 320, 200).center();  // OwnWindowClient's window
    {
        // The other client lives for this block only. Its window has to be up for both clicks at
        // `onOther`.
        OtherClient other;
        ASSERT_TRUE(other.activate());
        ASSERT_TRUE(runEventsUntil([] { return !applicationActive(); })) << "the application lost the focus";
        settle();
        EXPECT_TRUE(controller.isPanelVisible()) << "another client taking the focus is no click";

        ASSERT_TRUE(clickAt(panel.geometry().topLeft() + QPoint(60, 30)));  // the header, beside the title
        settle();
        EXPECT_TRUE(controller.isPanelVisible()) << "a press on the panel";

        ASSERT_TRUE(clickAt(onOther));
        EXPECT_TRUE(runEventsUntil([&] { return !controller.isPanelVisible(); })) << "the unpinned panel hides";
        EXPECT_EQ(meterClock.subscribers(), 0);
        // The record is dereferenced below, so a missing one must end the run here. `wasVisible`
        // is the panel's state at the press, true although the panel is hidden by now.
        ASSERT_TRUE(controller.outsideMouseDown());
        EXPECT_EQ(controller.outsideMouseDown()->location, onOther) << "the press's place";
        EXPECT_TRUE(controller.outsideMouseDown()->wasVisible);

        // Pinning does not bring the hidden panel back, so it is shown again before the same click
        // is repeated.
        controller.togglePinned();
        controller.show(statusItem);
        ASSERT_TRUE(runEventsUntil([&] { return controller.isPanelVisible(); }));
        ASSERT_TRUE(clickAt(onOther));
        settle();
        EXPECT_TRUE(controller.isPanelVisible()) << "the pinned panel stays";
    }
}

TEST(MixerPanelOnX11Test, APressOnAnotherClientHidesTheUnpinnedPanelAndTheFocusAloneDoesNot) {
    // The child process started below arrives here on xcb and does the checks directly, as does a
    // run that is on X11 from the start. Without this branch each process would start another.
    if (QGuiApplication::platformName() == "xcb") {
        runOnX11();
        return;
    }
    // Offscreen there is no other client and no press: run this test again in a process of its own on a virtual
    // X server.
    VirtualXServer server;
    const QString display = server.start();
    if (display.isEmpty()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";

    QProcess panel;
    const QProcessEnvironment environment = server.clientEnvironment(QProcessEnvironment::systemEnvironment());
    panel.setProcessEnvironment(environment);
    // Puts standard error into the same stream as the test output, so the failure messages below
    // show both.
    panel.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    panel.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(panel.waitForFinished(30000));
    const QString output = QString::fromUtf8(panel.readAll());
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(panel.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough: googletest also returns 0 when the test was skipped or the
    // filter matched nothing. This line requires that one test really passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
