#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include "app/support/ProgramEnvironment.h"
#include "ui/support/DesktopProbe.h"
#include "ui/support/GeometryPrinters.h"
#include "ui/support/VirtualDesktop.h"

using harlune::app::testsupport::ProgramEnvironment;
using namespace harlune::ui::testsupport;

namespace {

// The screen without the desktop's panels, as the window manager publishes it for the first
// desktop (_NET_WORKAREA).
std::optional<QRect> workArea(const QString& display) {
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection)) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_WORKAREA";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr), &std::free);
    if (!atom) return std::nullopt;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
    const auto* area = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                 static_cast<int>(area[3]));
}

// The real program's first run on a desktop with a tray. The tray embeds the icon a moment after
// the program starts; the panel waited for nothing and opened at the top-left corner. Now it opens
// centred under the icon, or above it over a bottom tray, kept 12 from the screen's edges.
TEST(FirstRunPanelOnDesktopTest, ThePanelOpensAtTheTrayIcon) {
    struct Case {
        const char* what;
        TrayKind tray;
        bool rises;  // the tray is at the bottom
    };
    const Case cases[] = {
        {"trayer at the top right", TrayKind::trayerTopRight, false},
        {"tint2 at the bottom", TrayKind::tint2Bottom, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        VirtualDesktop desktop;
        if (!desktop.start(test.tray)) GTEST_SKIP() << desktop.missing().toStdString();
        ProgramEnvironment world;  // no stored settings: a first run
        auto environment = desktop.clientEnvironment(world.environment);
        environment.remove("QT_SCALE_FACTOR");
        QProcess program;
        program.setProgram(HARLUNE_PROGRAM);
        program.setProcessEnvironment(environment);
        program.start();
        ASSERT_TRUE(program.waitForStarted(5000));

        const DesktopProbe probe(desktop.displayName());
        ASSERT_TRUE(probe.connected());
        std::optional<DesktopProbe::Window> panel;
        std::optional<DesktopProbe::Window> icon;
        QElapsedTimer elapsed;
        elapsed.start();
        while ((!panel || !icon) && elapsed.elapsed() < 20000) {
            QThread::msleep(50);
            panel.reset();
            for (const DesktopProbe::Window& window : probe.managedWindows(program.processId())) {
                if (window.title == "Harlune") panel = window;  // the program's only window at a first run
            }
            icon = probe.embeddedIcon(program.processId());
        }
        ASSERT_TRUE(panel) << "the first run shows the panel";
        ASSERT_TRUE(icon) << "the tray embedded the icon";
        const auto area = workArea(desktop.displayName());
        ASSERT_TRUE(area);

        // Edges as coordinates, not QRect's right() and bottom(), one pixel short of them.
        const QRect& frame = panel->frame;
        const double iconCentre = icon->frame.x() + icon->frame.width() / 2.0;
        const double centred = std::clamp(iconCentre - frame.width() / 2.0, area->x() + 12.0,
                                           area->x() + area->width() - frame.width() - 12.0);
        EXPECT_NEAR(frame.x(), centred, 2) << "icon " << testing::PrintToString(icon->frame) << ", panel "
                                           << testing::PrintToString(frame);
        if (test.rises) {
            EXPECT_NEAR(frame.y() + frame.height(), area->y() + area->height() - 12, 2)
                << testing::PrintToString(frame) << " in " << testing::PrintToString(*area);
        } else {
            EXPECT_NEAR(frame.y(), area->y() + 12, 2) << testing::PrintToString(frame) << " in "
                                                      << testing::PrintToString(*area);
        }

        program.terminate();
        EXPECT_TRUE(program.waitForFinished(10000));
    }
}

}  // namespace
