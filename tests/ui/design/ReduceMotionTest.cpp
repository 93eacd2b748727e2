/*
 * Tests how the desktop's motion setting is read and followed, with made-up configuration folders
 * and a shell script in the place of gsettings. The first test hands fromDesktop a folder and the
 * text gsettings would print, so it starts no process. The other two run followDesktop on the
 * script and control or observe it through named pipes and a pid file. followDesktop changes state
 * that isOn reads for the whole process, so the test that calls it here switches it off at the
 * end, while the death test calls it only in a forked child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "ui/UiTestSupport.h"
#include "ui/design/ReduceMotion.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

namespace {

// Makes the parent folders first, because QFile creates a file but not its folders. The file is
// closed on return, so a reader then finds the whole text.
void write(const QDir& dir, const QString& path, const QByteArray& text) {
    dir.mkpath(QFileInfo(dir.filePath(path)).path());
    QFile file(dir.filePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(ReduceMotion, ReadsTheDesktopsSettingAndIsOffWhereThereIsNone) {
    struct Case {
        const char* name;
        QString file;
        QByteArray text;
        std::optional<QString> gnome;
        bool expected;
    };
    // The result is the reverse of the setting: "false" for animations gives true for reduced
    // motion. nullopt stands for no answer from gsettings, and a KDE factor reduces motion at 0
    // but not at 0.5.
    const std::vector<Case> cases{
        {"nothing configured", "", "", std::nullopt, false},
        {"GNOME animations off", "", "", QString("false\n"), true},
        {"GNOME animations on", "", "", QString("true\n"), false},
        {"KDE instant animations", "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n", std::nullopt, true},
        {"KDE slow animations", "kdeglobals", "[KDE]\nAnimationDurationFactor=0.5\n", std::nullopt, false},
        {"GTK 3 off", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n", std::nullopt, true},
        {"GTK 4 off as 0", "gtk-4.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n", std::nullopt, true},
        {"GTK on", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that no settings file left by one case decides the next.
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        if (!c.file.isEmpty()) write(QDir(config.path()), c.file, c.text);
        EXPECT_EQ(ReduceMotion::fromDesktop({config.path(), c.gnome}), c.expected) << c.name;
    }
}

namespace {

// Writes `text` into the named pipe at `path` once a reader holds it open; false when none comes.
bool writeToPipe(const QString& path, const QByteArray& text) {
    int fd = -1;
    // Opening a pipe for writing without blocking fails while nobody reads it, so the open is
    // tried again as events run. A blocking open would hang the test if the script did not start.
    t::runEventsUntil([&] {
        fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        return fd >= 0;
    });
    if (fd < 0) return false;
    // Closing the only writing end afterwards gives the script's cat its end of file, so it exits
    // after this text.
    const bool written = ::write(fd, text.constData(), text.size()) == text.size();
    ::close(fd);
    return written;
}

}  // namespace

// gsettings stands in as a script whose answers the test writes into named pipes when it chooses:
// the value is there at once, from the files, while gsettings has not answered; then it follows
// gsettings' answer, its monitored changes and a change of a setting file.
TEST(ReduceMotion, AnswersAtOnceAndFollowsTheDesktopAsItChanges) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir dir(home.path());
    const QString get = dir.filePath("get"), changes = dir.filePath("changes");
    ASSERT_EQ(::mkfifo(get.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(changes.toLocal8Bit().constData(), 0600), 0);
    const QString gsettings = dir.filePath("gsettings");
    {
        // The inner block closes the script before it is run: Linux refuses to execute a file that
        // is still open for writing.
        QFile script(gsettings);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "case \"$1\" in\n"
                     "  get) exec cat \"" + get.toLocal8Bit() + "\" ;;\n"
                     "  monitor) exec cat \"" + changes.toLocal8Bit() + "\" ;;\n"
                     "esac\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString config = dir.filePath("config");
    ASSERT_TRUE(dir.mkpath("config"));

    QElapsedTimer started;
    started.start();
    ReduceMotion::followDesktop(config, gsettings);
    EXPECT_FALSE(ReduceMotion::isOn()) << "nothing says so yet";
    // No one has written to either pipe yet, so a call that waited for the answer would not have
    // come back.
    EXPECT_LT(started.elapsed(), 500) << "nothing waits for gsettings";

    ASSERT_TRUE(writeToPipe(get, "false\n"));
    EXPECT_TRUE(t::runEventsUntil([] { return ReduceMotion::isOn(); })) << "GNOME's animations are off";

    // A monitored line carries the key before the value, unlike the bare value that get prints.
    ASSERT_TRUE(writeToPipe(changes, "enable-animations: true\n"));
    EXPECT_TRUE(t::runEventsUntil([] { return !ReduceMotion::isOn(); })) << "and on again";

    // GNOME's last word is that animations are on, so this file alone must turn reduced motion on.
    // Its gtk-3.0 folder is new as well.
    write(QDir(config), "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n");
    EXPECT_TRUE(t::runEventsUntil([] { return ReduceMotion::isOn(); })) << "GTK's animations are off";
    QFile::remove(QDir(config).filePath("gtk-3.0/settings.ini"));
    EXPECT_TRUE(t::runEventsUntil([] { return !ReduceMotion::isOn(); }));

    ReduceMotion::set(false);  // the other tests run without the desktop
}

// A program killed outright runs no destructor: the long-running gsettings monitor it started must
// end with it rather than stay behind, one more process for every killed run.
TEST(ReduceMotionDeathTest, TheDesktopMonitorEndsWithAKilledProgram) {
    // The fast style only forks. The threadsafe style would run the test again in a new process,
    // with another temporary folder.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this test's folder
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir dir(home.path());
    const QString pidFile = dir.filePath("monitor.pid"), gsettings = dir.filePath("gsettings");
    {
        QFile script(gsettings);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec keeps the process id, so the number written by the shell is that of the sleep. The
        // rename makes the pid file appear complete, not half written.
        script.write("#!/bin/sh\n"
                     "[ \"$1\" = monitor ] || exit 1\n"
                     "echo $$ > \"" + pidFile.toLocal8Bit() + ".new\"\n"
                     "mv \"" + pidFile.toLocal8Bit() + ".new\" \"" + pidFile.toLocal8Bit() + "\"\n"
                     "exec sleep 600\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // _Exit runs no destructors or exit handlers, as in a kill. Code 0 also proves that the
    // monitor had started before the program ended.
    EXPECT_EXIT(
        {
            ReduceMotion::followDesktop(dir.filePath("config"), gsettings);
            t::runEventsUntil([&] { return QFile::exists(pidFile); });
            std::_Exit(QFile::exists(pidFile) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the monitor started";
    const pid_t monitor = file.readAll().trimmed().toInt();
    // Text that is no number converts to 0, and kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(monitor, 0);
    bool ended = false;
    // Signal 0 only asks whether the process exists. The end may take a moment, so it is asked up
    // to 100 times, 20 ms apart, about 2 seconds.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::kill(monitor, 0) != 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << "the monitor outlived the program";
    if (!ended) ::kill(monitor, SIGKILL);
}
