#pragma once

#include <QProcess>
#include <QStandardPaths>

namespace harlune::ui::testsupport {

// An X server of the test's own, on a display number the server picks, so that parallel runs
// never collide.
class VirtualXServer {
public:
    static constexpr int startLimitMs = 10000;
    static constexpr int screenWidth = 1280;
    static constexpr int screenHeight = 800;

    ~VirtualXServer() { stop(); }

    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(3000)) server_.kill();
        server_.waitForFinished(1000);
        display_.clear();
    }

    // The display's name, ":N"; empty when no server could be started.
    //
    // The server never resets: by default an X server starts afresh whenever its last client
    // leaves, and refuses the clients that come meanwhile, so that a helper's short look at the
    // display (a probe, xdotool, the program's check for a display) would turn away the next
    // client to come.
    QString start() {
        const QString program = QStandardPaths::findExecutable("Xvfb");
        if (program.isEmpty()) return {};
        const QString screen = QString("%1x%2x24").arg(screenWidth).arg(screenHeight);
        server_.start(program, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        QByteArray number;
        while (!number.contains('\n')) {
            if (!server_.waitForReadyRead(startLimitMs)) return {};
            number += server_.readAllStandardOutput();
        }
        display_ = ":" + QString::fromLatin1(number.trimmed());
        return display_;
    }

    // `base` for a client of this display: Qt on X, and no session bus (the display has no desktop
    // session; the machine's own bus would otherwise be looked for, or one started). Under
    // AddressSanitizer no strict string check: the X keyboard library reads a counted string with
    // strndup, which that check takes for a read past its end.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const {
        base.insert("DISPLAY", display_);
        base.insert("QT_QPA_PLATFORM", "xcb");
        base.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        if (base.contains("ASAN_OPTIONS")) {
            base.insert("ASAN_OPTIONS", base.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        }
        return base;
    }

private:
    QProcess server_;
    QString display_;
};

}  // namespace harlune::ui::testsupport
