#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include <QProcess>

#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "platform/foundation/FileContents.h"

using harlune::app::testsupport::eventually;
using harlune::app::testsupport::Program;
using harlune::app::testsupport::ProgramEnvironment;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What keeps the real program from starting is said in one line on standard error, with status 1,
// at once, before anything of a running copy is made: nothing aborts (Qt's own abort on a platform
// it cannot load, or one that has no screen, included), nothing waits on a file that never ends.
TEST(ProgramStartTest, WhatKeepsTheProgramFromStartingIsSaidInOneLine) {
    ProgramEnvironment world;
    const fs::path fifo = world.folder.path() / "scene.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(world.folder.path() / "folder.json");
    struct Row {
        const char* what;
        std::vector<std::pair<QString, QString>> environment;  // an empty value removes the variable
        std::string line;
    };
    const std::vector<Row> rows{
        {"a garbled display",
         {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", "garbage"}},
         "Harlune needs a graphical display and found none (display garbage cannot be opened). To start it under a "
         "virtual display, run: xvfb-run -a make run\n"},
        {"a display nobody serves",
         {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":4711"}},
         "Harlune needs a graphical display and found none (display :4711 cannot be opened). To start it under a "
         "virtual display, run: xvfb-run -a make run\n"},
        {"a windowing platform Qt cannot load",
         {{"QT_QPA_PLATFORM", "garbage"}},
         "Harlune cannot open windows: Qt cannot load the windowing platform \"garbage\"\n"},
        // A platform that loads but finds no screen is said before the first window, at which Qt
        // would abort, the single-instance socket already made. Qt's linuxfb plugin leaves behind
        // what it made for the screen it did not find (its input handlers), which the leak check
        // of a sanitized build would add to the line.
        {"a windowing platform without a screen",
         {{"QT_QPA_PLATFORM", "linuxfb:fb=/dev/null"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         "Harlune cannot open windows: the windowing platform \"linuxfb:fb=/dev/null\" found no screen\n"},
        {"a scene that is a named pipe",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"HARLUNE_SCENE", QString::fromStdString(fifo.string())}},
         "Harlune: the audio scene could not be loaded: cannot read the scene " + fifo.string() +
             ": a named pipe, not a file\n"},
        {"a scene that is a folder",
         {{"QT_QPA_PLATFORM", "offscreen"},
          {"HARLUNE_SCENE", QString::fromStdString((world.folder.path() / "folder.json").string())}},
         "Harlune: the audio scene could not be loaded: cannot read the scene " +
             (world.folder.path() / "folder.json").string() + ": a folder, not a file\n"},
    };
    for (const auto& row : rows) {
        QProcessEnvironment environment = world.environment;
        for (const auto& [name, value] : row.environment) {
            value.isEmpty() ? environment.remove(name) : environment.insert(name, value);
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(HARLUNE_PROGRAM, {});
        ASSERT_TRUE(program.waitForFinished(10000)) << row.what;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << row.what;
        EXPECT_EQ(program.exitCode(), 1) << row.what;
        EXPECT_EQ(program.readAllStandardError().toStdString(), row.line) << row.what;
        EXPECT_TRUE(fs::is_empty(world.runtime())) << row.what << ": nothing of a running copy left";
    }
}

// Whatever is at the settings file's place, the program starts and answers a second start, neither
// waiting on a named pipe nor reading a link to a device until memory runs out. It is put aside as
// an unreadable file is.
TEST(ProgramStartTest, ASettingsFileThatIsNoRegularFileWithinTheLimitKeepsNothingFromStarting) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> rows{
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device that never ends", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"a file of 64 MiB", [](const fs::path& file) {
             harlune::testsupport::writeFile(file, "<plist version=\"1.0\"><dict/></plist>");
             fs::resize_file(file, std::size_t(64) << 20);
         }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        ProgramEnvironment world;
        const fs::path folder = world.folder.path() / "config" / "harlune";
        fs::create_directories(folder);
        plant(folder / "org.fenwold.harlune.plist");
        Program first(world.environment, world.folder.path());
        ASSERT_TRUE(eventually([&] { return fs::exists(world.runtime() / "harlune.socket"); })) << first.errors();
        Program second(world.environment, world.folder.path());
        EXPECT_EQ(second.finish(), 0) << "brought the first forward: " << second.errors();
        EXPECT_TRUE(first.running());
        EXPECT_EQ(first.quit(), 0) << first.errors();
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "org.fenwold.harlune.plist.unreadable")));
    }
}

// Settings that cannot be written make every start a first run: the program says so once, on
// standard error and in the diagnostics log, naming the folder.
TEST(ProgramStartTest, AnUnwritableSettingsFolderIsSaidOnceAtLaunch) {
    ProgramEnvironment world;
    const fs::path config = world.folder.path() / "config";
    harlune::testsupport::writeFile(config, "a file where the settings folder belongs");
    QProcessEnvironment environment = world.environment;
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(HARLUNE_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(world.diagnosticsLog()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);

    const std::string line = "Harlune: the settings folder " + (config / "harlune").string() +
                             " cannot be written (Not a directory); settings will not be kept";
    const std::string errors = program.readAllStandardError().toStdString();
    const auto said = errors.find(line + "\n");
    EXPECT_NE(said, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, said + 1), std::string::npos) << "once";
    // The log writes '/' as "\/".
    std::string folder;
    for (const char c : config.string()) folder += c == '/' ? std::string("\\/") : std::string(1, c);
    const std::string log = harlune::testsupport::readFile(world.diagnosticsLog());
    EXPECT_NE(log.find("\"event\":\"settings_not_kept\""), std::string::npos) << log;
    EXPECT_NE(log.find(folder), std::string::npos) << log;
}

}  // namespace
