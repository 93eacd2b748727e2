#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QProcess>

namespace harlune::app::testsupport {

// Waits for `condition` while this process keeps answering on its event loop.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The real program, offscreen, in `environment`, started from `folder`; `inChild` runs in the new
// process before the program is started there (async-signal-safe calls only: a limit to set, say).
class Program {
public:
    Program(QProcessEnvironment environment, const std::filesystem::path& folder,
            const std::function<void()>& inChild = {}) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (inChild) process.setChildProcessModifier(inChild);
        process.setProgram(HARLUNE_PROGRAM);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
        process.start();
        EXPECT_TRUE(process.waitForStarted(5000));
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Runs it to its end; the exit status, -1 when it did not end normally within `limit`.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (!eventually([this] { return process.state() == QProcess::NotRunning; }, limit)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Asks it to quit as the desktop would, and runs it to its end.
    int quit() {
        process.terminate();
        return finish();
    }
    std::string errors() { return process.readAllStandardError().toStdString(); }
    qint64 pid() const { return process.processId(); }
    bool running() const { return process.state() == QProcess::Running; }

    QProcess process;
};

}  // namespace harlune::app::testsupport
