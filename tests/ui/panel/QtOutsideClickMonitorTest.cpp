#include <gtest/gtest.h>

#include <QWidget>

#include "ui/panel/QtOutsideClickMonitor.h"

using namespace harlune::ui;

namespace {

// Which of the application's windows a press counts as inside: every visible one, but not the tray
// icon's, which the tray embeds (Qt makes it bypass the window manager).
TEST(QtOutsideClickMonitorTest, APressOnAVisibleWindowOfTheApplicationIsOnItsOwnWindows) {
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.setGeometry(1000, 100, 480, 720);
    panel.show();
    QWidget trayIcon(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    trayIcon.setGeometry(1600, 0, 24, 24);
    trayIcon.show();
    QWidget closedAlert(nullptr, Qt::Dialog);
    closedAlert.setGeometry(100, 100, 300, 200);
    QWidget menu(nullptr, Qt::Popup);  // last: showing another window closes a popup
    menu.setGeometry(1400, 200, 200, 300);  // reaches past the panel's right edge
    menu.show();

    struct Case {
        const char* what;
        QPoint at;
        bool own;
    };
    const Case cases[] = {
        {"the panel's top-left pixel", {1000, 100}, true},
        {"the panel's bottom-right pixel", {1479, 819}, true},
        {"beside the panel", {1480, 819}, false},
        {"the menu, past the panel", {1590, 210}, true},
        {"the tray icon", {1610, 10}, false},
        {"where a hidden alert would be", {200, 200}, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(QtOutsideClickMonitor::onOwnWindow(test.at), test.own) << test.what;
    }

    // The same windows named by the window system, as the crossing events before a press name the
    // one the pointer was in.
    QWidget card(&panel);
    card.setAttribute(Qt::WA_NativeWindow);  // a window of its own inside the panel
    struct Named {
        const char* what;
        WId id;
        bool own;
    };
    const Named named[] = {
        {"the panel", panel.winId(), true},
        {"a native window inside the panel", card.winId(), true},
        {"the menu", menu.winId(), true},
        {"the tray icon", trayIcon.winId(), false},
        {"the hidden alert", closedAlert.winId(), false},
        {"none", 0, false},
    };
    for (const Named& test : named) {
        EXPECT_EQ(QtOutsideClickMonitor::isOwnWindow(test.id), test.own) << test.what;
    }
}

}  // namespace
