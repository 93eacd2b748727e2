/*
 * Drives the logger on a loop whose time moves only through advance(), so the 250 ms between the
 * first event and its drain can be checked to the millisecond. A recorded event waits in the
 * buffer until a drain on that loop writes it to the local log and hands it to the recording
 * remote. The tests compare these two ends, and use the remote's onEnqueue hook to step in while a
 * drain is running. The entry-point test needs no loop, as a capturing sink takes its log calls.
 */
#include <gtest/gtest.h>

#include "diagnostics/CapturingDiagnosticsSink.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune;
using namespace harlune::testsupport;
using namespace std::chrono_literals;
using Codes = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

DiagnosticsEntry entry(std::string code) {
    return {DiagnosticsSeverity::info, "audio", std::move(code), "Something happened.", {}};
}

// Members are destroyed in reverse order, so the logger lets go of the store, the remote and the
// loop before the loop and the folder disappear. Keep the folder and the loop declared ahead of
// what uses them.
class DiagnosticsLoggerTest : public ::testing::Test {
protected:
    Codes written() const { return loggedEvents(store->logPath()); }

    TemporaryFolder dir;
    platform::ManualLoop loop;
    std::shared_ptr<LocalDiagnosticsStore> store =
        std::make_shared<LocalDiagnosticsStore>(dir.path() / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes);
    std::shared_ptr<RecordingRemote> remote = std::make_shared<RecordingRemote>();
    std::shared_ptr<DiagnosticsLogger> logger =
        DiagnosticsLogger::create(loop, store, remote, DiagnosticsLogger::sharedDrainDelay);
};

}  // namespace

TEST_F(DiagnosticsLoggerTest, OneDrainAFixedDelayAfterTheFirstEventWritesTheWindowInOrder) {
    Codes logged;
    for (int n = 0; n < 10; ++n) {
        logged.push_back("event_" + std::to_string(n));
        logger->record(entry(logged.back()));
        // Ten steps of 1 ms put the clock at 10 ms after event_0, so a delay restarted by each
        // event would end at 259 ms, not at the 250 ms expected below.
        loop.advance(1ms);
    }
    loop.advance(239ms);  // 249 ms after the first event
    EXPECT_TRUE(written().empty());

    loop.advance(1ms);
    EXPECT_EQ(written(), logged);
    EXPECT_EQ(remote->enqueued, logged) << "every drained event is forwarded, in order";
}

TEST_F(DiagnosticsLoggerTest, LaterEventsJoinTheArmedDrainAndEventsAfterItArmTheNext) {
    logger->record(entry("first"));
    loop.advance(100ms);
    logger->record(entry("joins_first_drain"));  // does not postpone it
    // 100 + 150 ms is exactly 250 ms after "first", though only 150 ms after the event that joined
    // it.
    loop.advance(150ms);
    EXPECT_EQ(written(), (Codes{"first", "joins_first_drain"}));

    // The loop now stands at 300 ms with no drain armed, so "second_drain" starts a new window
    // that ends at 550 ms.
    loop.advance(50ms);
    logger->record(entry("second_drain"));
    loop.advance(249ms);
    EXPECT_EQ(written().size(), 2u);
    loop.advance(1ms);
    EXPECT_EQ(written(), (Codes{"first", "joins_first_drain", "second_drain"}));
}

TEST_F(DiagnosticsLoggerTest, AnEventLoggedWhileADrainRunsIsWrittenAfterThatDrainsBatch) {
    // Logs from inside the drain, while "a" is being handed over. The new event must not slip into
    // the running batch; it arms a drain of its own, 250 ms later.
    remote->onEnqueue = [&](const DiagnosticsEvent& event) {
        if (event.event == "a") logger->record(entry("logged_during_drain"));
        return false;
    };
    logger->record(entry("a"));
    logger->record(entry("b"));
    loop.advance(250ms);
    EXPECT_EQ(written(), (Codes{"a", "b"}));
    loop.advance(250ms);
    EXPECT_EQ(written(), (Codes{"a", "b", "logged_during_drain"}));
}

TEST_F(DiagnosticsLoggerTest, TheOverflowWarningLeadsTheNextDrain) {
    // One more than the buffer holds: event_0 is dropped and the warning takes its place at the
    // front, so the count is 1001 again.
    for (int n = 0; n < 1001; ++n) logger->record(entry("event_" + std::to_string(n)));
    loop.advance(250ms);
    const auto codes = written();
    ASSERT_EQ(codes.size(), 1001u);
    EXPECT_EQ(codes[0], "local_buffer_overflow");
    EXPECT_EQ(codes[1], "event_1");
    EXPECT_EQ(codes[1000], "event_1000");
}

TEST_F(DiagnosticsLoggerTest, ShutdownWritesEverythingLocallyUploadsNothingAndCannotBeUndone) {
    logger->setRemoteLoggingEnabled(true);
    logger->record(entry("a"));
    logger->record(entry("b"));
    loop.advance(100ms);  // a drain is armed for +250 ms
    bool done = false;
    logger->shutdown([&] { done = true; });
    logger->record(entry("after_shutdown"));
    logger->setRemoteLoggingEnabled(true);
    // Runs what shutdown posted without waiting for the armed drain's time, so the two events were
    // written by the shutdown itself.
    loop.runUntilIdle();

    EXPECT_TRUE(done);
    EXPECT_EQ(written(), (Codes{"a", "b"}));
    EXPECT_TRUE(remote->enqueued.empty());
    EXPECT_EQ(remote->consent, (std::vector<bool>{true, false})) << "switched off, never on again";

    // Ten seconds go far beyond the old drain time, so a drain left armed or armed anew would show
    // up here.
    logger->record(entry("later"));
    loop.advance(10s);
    EXPECT_EQ(written(), (Codes{"a", "b"}));
    EXPECT_TRUE(remote->enqueued.empty());
    EXPECT_EQ(loop.pendingCount(), 0u) << "the armed drain was cancelled";
}

TEST_F(DiagnosticsLoggerTest, ConsentChangesArriveInTheOrderTheyWereMade) {
    // The repeated true must arrive as well: changes are passed on one by one, not merged into the
    // latest state.
    for (bool enabled : {true, false, true, true, false}) logger->setRemoteLoggingEnabled(enabled);
    loop.runUntilIdle();
    EXPECT_EQ(remote->consent, (std::vector<bool>{true, false, true, true, false}));
}

TEST_F(DiagnosticsLoggerTest, AnEventThatCannotBeWrittenLocallyIsStillForwarded) {
    // The store exists already but has not written yet, so it meets the blocked path only during
    // the drain.
    fs::remove_all(dir.path());
    writeFile(dir.path(), "a file where the folder should be\n");  // no folder can be made
    logger->record(entry("unwritable"));
    loop.advance(250ms);
    EXPECT_EQ(remote->enqueued, Codes{"unwritable"});
    fs::remove(dir.path());
}

TEST(DiagnosticsEntryPoint, ACapturingSinkTakesEveryLogCallWhileItLives) {
    CapturingDiagnosticsSink outer;
    DiagnosticsLogger::log(entry("to_outer"));
    {
        // Sinks nest: the innermost one takes the calls, and when it goes out of scope the outer
        // one takes over again. The outer sink never sees the driver failure.
        CapturingDiagnosticsSink inner;
        DiagnosticsLogger::log({DiagnosticsSeverity::error, "driver", "driver_install_failed", "Install failed.",
                                {{"status", "1"}}});
        ASSERT_EQ(inner.entries().size(), 1u);
        EXPECT_EQ(inner.entries()[0], (DiagnosticsEntry{DiagnosticsSeverity::error, "driver", "driver_install_failed",
                                                        "Install failed.", {{"status", "1"}}}));
    }
    DiagnosticsLogger::log(entry("to_outer_again"));
    EXPECT_EQ(outer.events(), (Codes{"to_outer", "to_outer_again"}));
    outer.clear();
    EXPECT_TRUE(outer.entries().empty());
}

TEST_F(DiagnosticsLoggerTest, TheWriterLetsADueUploadRunBeforeHandingOverTheNextEvent) {
    std::vector<std::size_t> uploadSawEnqueued;
    remote->onEnqueue = [&](const DiagnosticsEvent& event) {
        if (event.event != "b") return false;
        // The posted task stands for the upload. The remote stores an event before it calls the
        // hook, so a writer that gives way after "b" lets the task see 2 events; one that ran
        // straight on would let it see 4.
        loop.post([&] { uploadSawEnqueued.push_back(remote->enqueued.size()); });
        return true;
    };
    for (const char* code : {"a", "b", "c", "d"}) logger->record(entry(code));
    loop.advance(250ms);
    EXPECT_EQ(uploadSawEnqueued, std::vector<std::size_t>{2});
    EXPECT_EQ(written(), (Codes{"a", "b", "c", "d"}));
    EXPECT_EQ(remote->enqueued, (Codes{"a", "b", "c", "d"}));
}

TEST_F(DiagnosticsLoggerTest, ShutdownWhileTheWriterYieldsWritesTheRestLocallyOnly) {
    std::optional<Codes> writtenWhenDone;
    remote->onEnqueue = [&](const DiagnosticsEvent& event) {
        if (event.event != "b") return false;
        // The writer still holds "c" and "d" when shutdown is called. They must reach the local
        // log before the completion runs, yet must not be forwarded, since shutdown ends
        // uploading.
        logger->shutdown([&] { writtenWhenDone = written(); });  // runs before the writer resumes
        return true;
    };
    for (const char* code : {"a", "b", "c", "d"}) logger->record(entry(code));
    loop.advance(250ms);
    EXPECT_EQ(writtenWhenDone, (Codes{"a", "b", "c", "d"}));
    EXPECT_EQ(written(), (Codes{"a", "b", "c", "d"}));
    EXPECT_EQ(remote->enqueued, (Codes{"a", "b"}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}
