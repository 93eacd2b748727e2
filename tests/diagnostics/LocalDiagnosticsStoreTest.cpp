/*
 * Checks the local log file: the exact bytes of a line, the move to a single backup at the size
 * limit, and what remains when the file system refuses. Tests append events to a store in a
 * temporary folder and then read the log and its ".1" backup from disk. Faults come from a set of
 * file calls passed to the store, which the test can switch to refuse an open, a rename or a
 * delete, or to run out of space. The rule behind the fault cases is that the log holds whole
 * lines only, and that a failure costs as little history as possible.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>

#include "diagnostics/LocalDiagnosticsStore.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune;
using namespace harlune::testsupport;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// The time carries 600 ms on purpose: the line keeps whole seconds, cut and not rounded, so it
// reads 09:15:27Z.
DiagnosticsEvent event(std::string code, std::string message = "Something happened.") {
    return DiagnosticsEvent{
        .id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        .timestamp = sys_days(2026y / March / 1) + 9h + 15min + 27s + 600ms,
        .severity = DiagnosticsSeverity::warning,
        .subsystem = "audio",
        .event = std::move(code),
        .message = std::move(message),
        .metadata = {},
        .appVersion = "1.4.2",
        .appBuild = "42",
        .bundleIdentifier = "org.fenwold.harlune",
    };
}

std::size_t lineLength(const DiagnosticsEvent& e) {
    // The extra byte is the newline, which encodeLine leaves out but which counts towards the size
    // limit. The event must be one that can be encoded, as the result is not checked.
    return LocalDiagnosticsStore::encodeLine(e)->size() + 1;
}

// The store's file calls with faults switched on by the test.
class FaultyFileCalls final : public LogFileCalls {
public:
    // Refuses the next openRefusals opens and then works again, so a test can block the first
    // attempt and let the recovery through.
    int open(const char* path, int flags, mode_t mode) override {
        if (openRefusals == 0) return LogFileCalls::open(path, flags, mode);
        --openRefusals;
        errno = EACCES;
        return -1;
    }
    // Acts like a disk filling up: with 10 bytes left, a longer write first succeeds for 10 bytes,
    // and the next one fails with ENOSPC. The store therefore has to deal with a short write as
    // well as with an error.
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (!spaceLeft) return LogFileCalls::write(fd, data, size);
        if (*spaceLeft == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = LogFileCalls::write(fd, data, std::min(size, *spaceLeft));
        if (n > 0) *spaceLeft -= std::size_t(n);
        return n;
    }
    int rename(const char* from, const char* to) override {
        // Counted before the fault is applied, so failed attempts are included.
        ++renameCalls;
        if (!renameFails) return LogFileCalls::rename(from, to);
        errno = EXDEV;
        return -1;
    }
    int unlink(const char* path) override {
        if (!unlinkFails) return LogFileCalls::unlink(path);
        errno = EBUSY;
        return -1;
    }

    int openRefusals = 0;                   // opens of the log still refused, as for a file we may not write
    std::optional<std::size_t> spaceLeft;  // bytes the "disk" still takes; none: no limit
    bool renameFails = false;
    bool unlinkFails = false;
    int renameCalls = 0;
};

}  // namespace

TEST(LocalDiagnosticsStoreLine, GoldenBytes) {
    auto e = event("output_device_change_failed", "Output A/B failed.");
    e.metadata = {{"status", "-50"}, {"path", "/Applications/Player.app"}, {"bundle_id", "org.example.player"}};
    TemporaryFolder dir;
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 4096);
    store.append(e);

    // Fixes the format byte by byte: keys in sorted order at both levels, no spaces, slashes
    // written as \/, and one newline at the end.
    EXPECT_EQ(readFile(store.logPath()),
              R"({"appBuild":"42","appVersion":"1.4.2","bundleIdentifier":"org.fenwold.harlune",)"
              R"("event":"output_device_change_failed","id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",)"
              R"("message":"Output A\/B failed.",)"
              R"("metadata":{"bundle_id":"org.example.player","path":"\/Applications\/Player.app","status":"-50"},)"
              R"("severity":"warning","subsystem":"audio","timestamp":"2026-03-01T09:15:27Z"})"
              "\n");
}

// Lines of plain text and lines holding other bytes are written by different paths; both are the
// JSON library's compact text.
TEST(LocalDiagnosticsStoreLine, EscapesAsTheJsonLibraryDoes) {
    // The first message is printable ASCII with characters that need escaping; the second adds a
    // tab, a two-byte letter, a control character and DEL.
    for (const char* message : {R"(say "hi" to C:\ and a/b)", "tab\there, caf\xC3\xA9, bell \x07, del \x7F"}) {
        auto e = event("output_device_change_failed", message);
        e.metadata = {{"quote\"key", "back\\slash"}, {"a", ""}};
        std::string expected = e.toJson().dump();
        // The escaped slash is the one difference from dump(). JSON has slashes only inside
        // strings, so putting a backslash before each one is enough.
        std::string escaped;
        for (char c : expected) {
            if (c == '/') escaped.push_back('\\');
            escaped.push_back(c);
        }
        EXPECT_EQ(LocalDiagnosticsStore::encodeLine(e), escaped);
    }
}

TEST(LocalDiagnosticsStoreLine, InvalidUtf8IsReplacedAndValidTextKeptAsIs) {
    auto e = event("session_start_failed", "caf\xC3\xA9 \xFF\xFE broken");
    e.metadata = {{"app", "Pl\xC3yer"}};
    const auto line = LocalDiagnosticsStore::encodeLine(e);
    ASSERT_TRUE(line);
    // The valid two-byte letter stays, while FF and FE each become one U+FFFD.
    EXPECT_NE(line->find("\"message\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD broken\""), std::string::npos) << *line;
    // C3 opens a two-byte sequence that "y" cannot finish: only the C3 is replaced, and the "y"
    // survives.
    EXPECT_NE(line->find("\"app\":\"Pl\xEF\xBF\xBDyer\""), std::string::npos) << *line;
    EXPECT_TRUE(nlohmann::json::accept(*line));
}

TEST(LocalDiagnosticsStore, FirstEventCreatesTheFoldersAndEachEventIsOneLine) {
    TemporaryFolder dir;
    LocalDiagnosticsStore store(dir.path() / "Harlune" / "Diagnostics" / "harlune.log", 100);
    // The store was asked for 100 bytes; limits that small are raised to 1024.
    EXPECT_EQ(store.maxBytes(), 1024u);
    EXPECT_EQ(store.rotatedPath(), dir.path() / "Harlune" / "Diagnostics" / "harlune.log.1");

    store.append(event("pipeline_starting"));
    store.append(event("pipeline_ready"));
    EXPECT_EQ(loggedEvents(store.logPath()), (std::vector<std::string>{"pipeline_starting", "pipeline_ready"}));
}

TEST(LocalDiagnosticsStore, DefaultPathFollowsTheDataFolderAndCreatesNothing) {
    struct Case {
        const char* dataHome;
        const char* expected;
    };
    const ScopedEnvironment home("HOME", "/nonexistent/home");
    // An absolute XDG_DATA_HOME wins. An unset or relative one is passed over for .local/share
    // under HOME, so the log never depends on the working directory.
    for (const auto& [dataHome, expected] : {
             Case{"/nonexistent/data", "/nonexistent/data/Harlune/Diagnostics/harlune.log"},
             Case{nullptr, "/nonexistent/home/.local/share/Harlune/Diagnostics/harlune.log"},
             Case{"relative/data", "/nonexistent/home/.local/share/Harlune/Diagnostics/harlune.log"},
         }) {
        const ScopedEnvironment data("XDG_DATA_HOME", dataHome ? std::optional<std::string>(dataHome) : std::nullopt);
        EXPECT_EQ(LocalDiagnosticsStore::defaultLogPath(), fs::path(expected));
    }
    // Asking for the path must not create folders; that waits for the first event.
    EXPECT_FALSE(fs::exists("/nonexistent"));
}

TEST(LocalDiagnosticsStore, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    struct Case {
        const char* name;
        long overLimit;  // where the new line would end, relative to the limit
        bool rotates;
    };
    const auto line = event("pipeline_built");
    const std::size_t maxBytes = 4096, length = lineLength(line);
    for (const auto& [name, overLimit, rotates] : {
             Case{"ends one byte below the limit", -1, false},
             Case{"ends exactly at the limit", 0, false},
             Case{"ends one byte past the limit", 1, true},
             Case{"ends 48 bytes past the limit", 48, true},
         }) {
        SCOPED_TRACE(name);
        TemporaryFolder dir;
        LocalDiagnosticsStore store(dir.path() / "harlune.log", maxBytes);
        // With its newline the old content is maxBytes - length + overLimit bytes, so the new line
        // ends at maxBytes + overLimit. For overLimit 0 that is 4096 exactly, which still fits. An
        // overLimit of -1 wraps in the unsigned sum and comes out right.
        const std::string history(maxBytes - length + overLimit - 1, 'x');
        // Written after the store was built, so the test also relies on the size being taken at
        // the first append and not in the constructor.
        writeFile(store.logPath(), history + "\n");
        writeFile(store.rotatedPath(), "older backup\n");

        store.append(line);

        if (rotates) {
            EXPECT_EQ(readFile(store.rotatedPath()), history + "\n") << "the log replaced the older backup";
            EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"pipeline_built"});
        } else {
            EXPECT_EQ(readFile(store.rotatedPath()), "older backup\n");
            EXPECT_EQ(fs::file_size(store.logPath()), maxBytes + overLimit);
        }
    }
}

TEST(LocalDiagnosticsStore, ASingleOversizeLineGetsAFileOfItsOwn) {
    TemporaryFolder dir;
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1024);
    store.append(event("pipeline_starting"));

    // This line passes 1024 bytes even in an empty file. The log is rotated first, then the line
    // is written whole, neither cut nor dropped.
    store.append(event("pipeline_built", std::string(2000, 'm')));
    EXPECT_EQ(loggedEvents(store.rotatedPath()), std::vector<std::string>{"pipeline_starting"});
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"pipeline_built"});
    EXPECT_GT(fs::file_size(store.logPath()), 2000u);

    store.append(event("pipeline_ready"));  // the oversize file is full at once
    // There is one backup only, so the oversize line replaces "pipeline_starting", which is now
    // gone.
    EXPECT_EQ(loggedEvents(store.rotatedPath()), std::vector<std::string>{"pipeline_built"});
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"pipeline_ready"});
}

TEST(LocalDiagnosticsStore, ALogDeletedWhileRunningIsRecreatedAndCountedAfresh) {
    TemporaryFolder dir;
    const auto line = event("session_started");
    const std::size_t length = lineLength(line);
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1024);
    // Stops when there is room for exactly one more line. A line is 272 bytes here, so two are
    // written, 544 bytes in all.
    for (std::size_t written = 0; written + 2 * length <= 1024; written += length) store.append(line);
    fs::remove(store.logPath());

    store.append(event("session_expired"));
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"session_expired"});
    // Had the old 544 bytes still been counted, this line would end at 1088, past the limit of
    // 1024, and cause a rotation.
    store.append(line);  // far below the limit in the new file: no rotation
    EXPECT_FALSE(fs::exists(store.rotatedPath()));
    EXPECT_EQ(loggedEvents(store.logPath()).size(), 2u);
}

TEST(LocalDiagnosticsStore, AFailedAppendKeepsEveryEarlierLine) {
    TemporaryFolder dir;
    auto calls = std::make_shared<FaultyFileCalls>();
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1 << 20, calls);
    store.append(event("first"));
    store.append(event("second"));
    const auto before = readFile(store.logPath());

    // The 10 bytes that get through have to be taken out again; otherwise "third" would be glued
    // to the fragment and neither would parse.
    calls->spaceLeft = 10;  // the disk fills up in the middle of the next line
    store.append(event("lost"));
    EXPECT_EQ(readFile(store.logPath()), before) << "no partial line, no lost history";

    calls->spaceLeft.reset();
    store.append(event("third"));
    EXPECT_EQ(loggedEvents(store.logPath()), (std::vector<std::string>{"first", "second", "third"}));
}

// A batch goes out in one write; when the disk fills in the middle of it, the whole lines before
// the cut stay and the rest of the batch is lost.
TEST(LocalDiagnosticsStore, ABatchCutShortKeepsItsWholeLines) {
    TemporaryFolder dir;
    auto calls = std::make_shared<FaultyFileCalls>();
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1 << 20, calls);
    store.append(event("before"));

    store.beginBatch();
    store.append(event("first"));
    store.append(event("second"));
    store.append(event("third"));
    // Lines are held back between beginBatch() and endBatch(), so the fault set next strikes the
    // single write made by endBatch().
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"before"}) << "nothing written yet";
    calls->spaceLeft = lineLength(event("first")) + 10;  // the disk fills up in the middle of "second"
    store.endBatch();
    EXPECT_EQ(loggedEvents(store.logPath()), (std::vector<std::string>{"before", "first"}));

    calls->spaceLeft.reset();
    // Nothing of the lost lines may linger: the cut part of "second" is gone from the file, and
    // neither it nor "third" is tried again.
    store.append(event("after"));
    EXPECT_EQ(loggedEvents(store.logPath()), (std::vector<std::string>{"before", "first", "after"}));
}

TEST(LocalDiagnosticsStore, ABatchThatPassesTheLimitRotatesBetweenItsLines) {
    TemporaryFolder dir;
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1024);
    // A line with a one-digit number is 263 bytes, so three fit into 1024 and a fourth would end
    // at 1052.
    const std::size_t perFile = 1024 / lineLength(event("line_0"));
    store.beginBatch();
    // The <= appends one line more than fits. The rotation has to fall inside the batch: the first
    // three lines go to the backup and line_3 starts the new log.
    for (std::size_t n = 0; n <= perFile; ++n) store.append(event("line_" + std::to_string(n)));
    store.endBatch();
    EXPECT_EQ(loggedEvents(store.rotatedPath()).size(), perFile);
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"line_" + std::to_string(perFile)});
}

TEST(LocalDiagnosticsStore, AFailedFirstLineLeavesNoPartialLine) {
    TemporaryFolder dir;
    auto calls = std::make_shared<FaultyFileCalls>();
    LocalDiagnosticsStore store(dir.path() / "harlune.log", 1 << 20, calls);
    // Same fault as for a later line, but here the file is new: cutting back must leave it empty,
    // not holding 10 bytes.
    calls->spaceLeft = 10;
    store.append(event("lost"));
    EXPECT_EQ(readFile(store.logPath()), "");

    calls->spaceLeft.reset();
    store.append(event("first"));
    EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"first"});
}

TEST(LocalDiagnosticsStore, AFailedRotationKeepsTheBackupAndTheTrueSize) {
    const auto line = event("pipeline_built");
    const std::size_t length = lineLength(line);
    // With its newline the old content is one byte longer than this string, so the next line would
    // end at 1025, one past the limit.
    const std::string history(1024 - length, 'x');  // the next line passes the limit

    {
        SCOPED_TRACE("the move fails: the log is dropped, the backup stays");
        TemporaryFolder dir;
        auto calls = std::make_shared<FaultyFileCalls>();
        calls->renameFails = true;
        LocalDiagnosticsStore store(dir.path() / "harlune.log", 1024, calls);
        writeFile(store.logPath(), history + "\n");
        writeFile(store.rotatedPath(), "older backup\n");

        // The full log can be neither kept in place nor moved, so it is deleted to make room. Its
        // history is lost, while the older backup and the new line are kept.
        store.append(line);
        EXPECT_EQ(readFile(store.rotatedPath()), "older backup\n");
        EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"pipeline_built"});
    }
    {
        SCOPED_TRACE("neither the move nor the delete works: rotation is tried again, not forgotten");
        TemporaryFolder dir;
        auto calls = std::make_shared<FaultyFileCalls>();
        calls->renameFails = true;
        calls->unlinkFails = true;
        LocalDiagnosticsStore store(dir.path() / "harlune.log", 1024, calls);
        writeFile(store.logPath(), history + "\n");
        writeFile(store.rotatedPath(), "older backup\n");

        // With no way to free the path, both lines are added to the full file. Staying over the
        // limit is preferred to losing events, and each append tries the rotation again.
        store.append(line);
        store.append(line);
        EXPECT_EQ(calls->renameCalls, 2) << "the size was re-read, so the file is still known to be full";
        EXPECT_EQ(readFile(store.rotatedPath()), "older backup\n");

        calls->renameFails = false;
        // The rename works now, so the third attempt moves the old content and the two added lines
        // into the backup, and this event starts a new log.
        store.append(event("pipeline_ready"));
        EXPECT_EQ(calls->renameCalls, 3);
        EXPECT_EQ(readLines(store.rotatedPath()).size(), 3u) << "the overgrown log became the backup";
        EXPECT_EQ(loggedEvents(store.logPath()), std::vector<std::string>{"pipeline_ready"});
    }
}

// A path the log cannot be opened at is replaced by a new file, renamed over it; whatever stood
// there is never written through, and the lines after the first append to the new file. A named
// pipe is neither waited on (nobody reads it: the open would block for good) nor written into.
TEST(LocalDiagnosticsStore, APathThatCannotBeOpenedIsReplacedNotWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& target, FaultyFileCalls&)> arrange;
    };
    int reader = -1;  // the reading end of the named pipe someone reads
    // The reading end is opened without blocking, because opening a pipe to read would otherwise
    // wait for a writer. In the last case just one open is refused, so the store's later opens go
    // through.
    const Case cases[] = {
        {"a named pipe that someone reads",
         [&reader](const fs::path& log, const fs::path&, FaultyFileCalls&) {
             ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
             reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         }},
        {"a named pipe that nobody reads",
         [](const fs::path& log, const fs::path&, FaultyFileCalls&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"a symbolic link planted at the path",
         [](const fs::path& log, const fs::path& target, FaultyFileCalls&) { fs::create_symlink(target, log); }},
        {"a file we may not write",
         [](const fs::path& log, const fs::path&, FaultyFileCalls& calls) {
             writeFile(log, "keep me\n");
             calls.openRefusals = 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const auto target = dir.path() / "elsewhere.txt";
        writeFile(target, "keep me\n");
        auto calls = std::make_shared<FaultyFileCalls>();
        LocalDiagnosticsStore store(dir.path() / "harlune.log", 4096, calls);
        // Arranged after the store is built and before its first append, which is when the store
        // first meets the obstacle.
        c.arrange(store.logPath(), target, *calls);

        store.append(event("pipeline_built"));
        store.append(event("pipeline_ready"));
        EXPECT_EQ(readFile(target), "keep me\n");
        // Set only by the pipe case with a reader. A read gives 0 once no writer has the pipe
        // open, or -1 when it is empty; a positive count would mean that log bytes went in. The
        // descriptor goes back to -1 so later cases skip this.
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
            ::close(std::exchange(reader, -1));
        }
        // symlink_status looks at the entry itself; a check that followed links would accept a
        // link to a regular file.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(store.logPath())));
        EXPECT_EQ(loggedEvents(store.logPath()), (std::vector<std::string>{"pipeline_built", "pipeline_ready"}));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << "the log and the other file, and no temporary file left beside them";
    }
}

TEST(LocalDiagnosticsStore, AFolderThatCannotBeMadeLosesEventsAndSaysSoOnce) {
    TemporaryFolder dir;
    // A plain file takes the name of a parent folder, so creating the folders fails on each
    // append.
    writeFile(dir.path() / "Harlune", "a file where the folder should be\n");
    platform::CapturingConsoleSink console;
    LocalDiagnosticsStore store(dir.path() / "Harlune" / "Diagnostics" / "harlune.log", 4096);
    store.append(event("pipeline_built"));
    store.append(event("pipeline_ready"));
    EXPECT_FALSE(fs::exists(store.logPath()));
    // Two events are lost but one message is printed, so a lasting fault does not flood the
    // console.
    ASSERT_EQ(console.lines().size(), 1u);
    // rfind at position 0 tests for a prefix. The text after the last colon is left open, and the
    // message names the folder, not the log file.
    EXPECT_EQ(console.lines()[0].rfind("Harlune: cannot write the diagnostics log in " +
                                           (dir.path() / "Harlune" / "Diagnostics").string() + ": ",
                                       0),
              0u)
        << console.lines()[0];
}
