/*
 * Brings up a private desktop in the order its parts depend on each other: the X server, the
 * window manager, then the tray, waiting for each before going on. A started process may not serve
 * clients yet, so readiness is read from the X server over a short-lived connection that polls for
 * what the program announces there. When starting fails, the reason is kept and everything is
 * stopped, so a caller gets a whole desktop or none.
 */
#include "ui/support/VirtualDesktop.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

namespace harlune::ui::testsupport {

namespace {

using Reply = std::unique_ptr<void, decltype(&std::free)>;

// The 0 asks the server to create the atom if it does not exist, so the lookup works before the
// window manager or tray has ever used the name. XCB_ATOM_NONE comes back only when there is no
// reply.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const Reply reply(xcb_intern_atom_reply(connection,
                                            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()),
                                                            name.data()),
                                            nullptr),
                      &std::free);
    return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window manager has announced itself on the root window (the EWMH check window).
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    const Reply reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A reply alone proves nothing, as a missing property also gets one, with length 0. Four bytes
    // are the one 32-bit window ID asked for.
    return reply && xcb_get_property_value_length(static_cast<xcb_get_property_reply_t*>(reply.get())) == 4;
}

// Whether a tray owns the first screen's tray selection.
bool trayRuns(xcb_connection_t* connection) {
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S0");
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(connection, selection);
    const Reply reply(xcb_get_selection_owner_reply(connection, cookie, nullptr), &std::free);
    return reply && static_cast<xcb_get_selection_owner_reply_t*>(reply.get())->owner != XCB_WINDOW_NONE;
}

// Asks the display every 20 ms until `ready` holds or the limit passes.
template <typename Ready>
bool waitOnDisplay(const QString& display, Ready ready) {
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    // Owned before the error check, because xcb_connect returns an object even when it fails, and
    // that too must be released with xcb_disconnect.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection)) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so a display that is ready returns at once and is
    // asked at least once.
    while (!ready(connection, root)) {
        if (elapsed.elapsed() > VirtualDesktop::readyLimitMs) return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

bool VirtualDesktop::start(TrayKind tray) {
    // Makes a second start() begin afresh. The old reason is cleared separately, since stop()
    // keeps it.
    stop();
    missing_.clear();
    if (!settings_.isValid()) return fail("no temporary folder for the desktop's settings");
    display_ = server_.start();
    if (display_.isEmpty()) return fail("no virtual X server (Xvfb) could be started");

    // startProgram() has already recorded the reason and stopped everything when it returns false.
    if (!startProgram(windowManager_, "openbox", {"--sm-disable"})) return false;
    if (!waitOnDisplay(display_, windowManagerRuns)) return fail("openbox did not come up");
    return startTray(tray);
}

bool VirtualDesktop::startTray(TrayKind tray) {
    bool trayStarted = true;
    switch (tray) {
        // Returns before the wait below, which would otherwise run to its limit for a selection
        // nobody is going to claim.
        case TrayKind::none: return true;
        case TrayKind::trayerTopRight:
            trayStarted = startProgram(tray_, "trayer",
                                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                        "--SetDockType", "true", "--SetPartialStrut", "true"});
            break;
        case TrayKind::tint2Bottom: trayStarted = startProgram(tray_, "tint2", {}); break;
    }
    if (!trayStarted) return false;
    if (!waitOnDisplay(display_, [](xcb_connection_t* connection, xcb_window_t) { return trayRuns(connection); })) {
        return fail(tray_.program() + " did not claim the system tray");
    }
    return true;
}

// The process ending and the server dropping its selection are separate events, so the selection
// is polled too. On a timeout this returns false without fail(): the rest of the desktop keeps
// running and missing() is unchanged.
bool VirtualDesktop::stopTray() {
    end(tray_);
    return waitOnDisplay(display_, [](xcb_connection_t* connection, xcb_window_t) { return !trayRuns(connection); });
}

// The reverse of the starting order, so the clients end while their server still runs. `missing_`
// is left alone because fail() sets it just before coming here.
void VirtualDesktop::stop() {
    end(tray_);
    end(windowManager_);
    server_.stop();
    display_.clear();
}

// Asks politely for up to 3 s, then kills and waits up to 1 s more, so one program can hold up the
// caller for about 4 s.
void VirtualDesktop::end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

// The server must be running already, as its display name goes into the environment here. Success
// means only that the process was launched; the caller waits for it to be ready.
bool VirtualDesktop::startProgram(QProcess& process, const QString& name, const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) return fail(name + " is not installed");
    QProcessEnvironment environment = server_.clientEnvironment(QProcessEnvironment::systemEnvironment());
    // Each program's defaults, not the user's configuration (tint2 writes its default there).
    environment.insert("HOME", settings_.path());
    environment.insert("XDG_CONFIG_HOME", settings_.path() + "/config");
    process.setProcessEnvironment(environment);
    // They talk a lot, and nothing a test's failure would need.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return fail(name + " could not be started");
    return true;
}

// Returns false so that a caller can record, clean up and leave in one statement.
bool VirtualDesktop::fail(const QString& why) {
    missing_ = why;
    stop();
    return false;
}

}  // namespace harlune::ui::testsupport
