/*
 * Runs the logger with real threads to show that concurrent calls lose, repeat and reorder nothing
 * within a thread. Eight threads log numbered events, either through a logger on its own thread
 * loop or through the static entry point into a capturing sink. The metadata that comes out is
 * then checked by one shared function. In the logger case, shutdown must finish before the log is
 * read, as it writes what is still buffered.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/CapturingDiagnosticsSink.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "platform/dispatch/ThreadLoop.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune;
using namespace harlune::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr int threadCount = 8;
constexpr int eventsPerThread = 120;  // 960 in all: below the buffer's capacity

void logFromManyThreads(const std::function<void(DiagnosticsEntry)>& log) {
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&log, t] {
            for (int n = 0; n < eventsPerThread; ++n) {
                log({DiagnosticsSeverity::info, "audio", "thread_event", "Logged from a thread.",
                     {{"thread", std::to_string(t)}, {"n", std::to_string(n)}}});
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// Every thread's events are all there, each thread's in its own order.
void expectEveryEventOnceInThreadOrder(const std::vector<DiagnosticsMetadata>& logged) {
    ASSERT_EQ(logged.size(), std::size_t(threadCount * eventsPerThread));
    std::vector<int> next(threadCount, 0);
    for (const auto& metadata : logged) {
        const int t = std::stoi(metadata.at("thread"));
        // next[t] is the number due from thread t; threads may interleave freely. Unbroken counts
        // from 0 together with the total of 960 mean that each thread delivered exactly 0 to 119.
        EXPECT_EQ(std::stoi(metadata.at("n")), next[t]++);
    }
}

}  // namespace

TEST(DiagnosticsLoggerThreaded, ConcurrentLogCallsLoseNothingBelowCapacity) {
    TemporaryFolder dir;
    auto remote = std::make_shared<RecordingRemote>();
    platform::ThreadLoop loop("diagnostics-test");
    auto store = std::make_shared<LocalDiagnosticsStore>(dir.path() / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes);
    // A short delay lets drains run while the threads are still logging.
    auto logger = DiagnosticsLogger::create(loop, store, remote, 1ms);

    // Switches consent while the other threads log, so both kinds of call reach the logger at
    // once. The result is not checked, only that no event suffers from it.
    std::thread consent([&] {
        for (int n = 0; n < 50; ++n) logger->setRemoteLoggingEnabled(n % 2 == 0);
    });
    logFromManyThreads([&](DiagnosticsEntry entry) { logger->record(std::move(entry)); });
    consent.join();
    std::promise<void> finished;
    logger->shutdown([&] { finished.set_value(); });
    // Waits for the shutdown's completion, which runs once the remaining events are written;
    // reading the file earlier could miss the last batch.
    finished.get_future().wait();

    std::vector<DiagnosticsMetadata> logged;
    for (const auto& line : readLines(store->logPath())) {
        logged.push_back(nlohmann::json::parse(line).at("metadata").get<DiagnosticsMetadata>());
    }
    expectEveryEventOnceInThreadOrder(logged);
}

TEST(DiagnosticsLoggerThreaded, TheEntryPointCanBeCalledFromManyThreads) {
    CapturingDiagnosticsSink capture;
    logFromManyThreads([](DiagnosticsEntry entry) { DiagnosticsLogger::log(std::move(entry)); });
    std::vector<DiagnosticsMetadata> logged;
    for (const auto& entry : capture.entries()) logged.push_back(entry.metadata);
    expectEveryEventOnceInThreadOrder(logged);
}
