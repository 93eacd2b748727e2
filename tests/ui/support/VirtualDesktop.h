#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "ui/support/VirtualXServer.h"

namespace harlune::ui::testsupport {

// Which system tray the virtual desktop runs.
enum class TrayKind {
    none,
    trayerTopRight,  // trayer at the top right, as wide as its icons
    tint2Bottom,     // tint2's own default panel along the bottom: taskbar, tray and clock
};

// A desktop as a user has it, for the tests that run the real program: a virtual X server
// (Xvfb, 1280x800) with a window manager (openbox) and, when asked, a system tray. Start it, run
// clients on displayName() with clientEnvironment(), stop it (the destructor stops it too).
//
//     VirtualDesktop desktop;
//     if (!desktop.start(TrayKind::trayerTopRight)) GTEST_SKIP() << desktop.missing().toStdString();
//     QProcess program; program.setProcessEnvironment(desktop.clientEnvironment(environment)); ...
//
// start() returns once the window manager manages the screen and the tray (if any) has claimed
// the screen's tray selection, so a client started then finds both. A tray can also start later,
// on the running desktop, as a desktop's panel often does at login. The programs run with a
// settings folder of their own: nothing of the user's desktop configuration is read.
class VirtualDesktop {
public:
    static constexpr int readyLimitMs = 10000;

    VirtualDesktop() = default;
    ~VirtualDesktop() { stop(); }
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // True when everything runs; otherwise false with missing() saying what was not found or did
    // not come up, and nothing left running.
    bool start(TrayKind tray);
    // Starts `tray` on the running desktop, which has none yet; returns as start() does.
    bool startTray(TrayKind tray);
    // Stops the running tray, as a user replacing it does; returns once the tray selection is free.
    bool stopTray();
    // Stops the tray, the window manager and the server; safe to call more than once.
    void stop();

    // ":N" while running, else empty.
    QString displayName() const { return display_; }
    // Why start() failed; a skip message.
    QString missing() const { return missing_; }
    // `base` for a client of this desktop (see VirtualXServer::clientEnvironment).
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const {
        return server_.clientEnvironment(std::move(base));
    }

private:
    bool startProgram(QProcess& process, const QString& name, const QStringList& arguments);
    static void end(QProcess& process);
    bool fail(const QString& why);

    VirtualXServer server_;
    QTemporaryDir settings_;
    QProcess windowManager_;
    QProcess tray_;
    QString display_;
    QString missing_;
};

}  // namespace harlune::ui::testsupport
