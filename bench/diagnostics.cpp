// Diagnostics throughput: how fast log sites hand events over from 8 threads, and how fast a drain
// writes them to the local log, each as a ratio to a plain baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsLogger.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/dispatch/ThreadLoop.h"

using namespace harlune;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t batchSize = DiagnosticsBuffer::maxPendingEvents;

DiagnosticsEntry sampleEntry() {
    return {DiagnosticsSeverity::warning, "audio", "tap_cleanup_failed", "Core Audio refused to destroy a tap.",
            {{"bundle_id", "org.example.player"}, {"status", "-50"}, {"attempt", "2"}}};
}

// A folder for the benchmark's logs, removed at exit.
const fs::path& scratch() {
    static const struct Scratch {
        fs::path path;
        Scratch() {
            std::string pattern = (fs::temp_directory_path() / "harlune-bench-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
        }
        ~Scratch() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// Lines per second measured by the first thread over every thread's iterations.
class Throughput {
public:
    explicit Throughput(benchmark::State& state) : state_(state), start_(Clock::now()) {}
    double linesPerSecond(std::size_t linesPerIteration = 1) const {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return double(state_.iterations()) * double(state_.threads()) * double(linesPerIteration) / seconds;
    }

private:
    benchmark::State& state_;
    Clock::time_point start_;
};

void report(benchmark::State& state, double linesPerSecond, std::atomic<double>* baseline, bool isBaseline) {
    if (state.thread_index() != 0) return;
    state.counters["lines_per_s"] = linesPerSecond;
    if (isBaseline) {
        baseline->store(linesPerSecond);
    } else if (baseline->load() > 0) {
        // How many times longer a line takes than in the baseline.
        state.counters["cost_x_baseline"] = baseline->load() / linesPerSecond;
    }
}

std::atomic<double> logBaseline{0};
std::atomic<double> drainBaseline{0};

// Baseline for `log`: the same stamping, then a push into a mutex-guarded vector.
void BM_LogBaseline_MutexVectorPush(benchmark::State& state) {
    static std::mutex mutex;
    static std::vector<DiagnosticsEvent> events;
    static const DiagnosticsEventFactory factory;
    const auto entry = sampleEntry();
    Throughput throughput(state);
    for (auto _ : state) {
        auto event = factory.make(entry);
        std::lock_guard guard(mutex);
        if (events.size() == batchSize) events.clear();
        events.push_back(std::move(event));
    }
    report(state, throughput.linesPerSecond(), &logBaseline, true);
}

// `log` on a logger whose drains run on their own thread and write a real log.
void BM_Log(benchmark::State& state) {
    static platform::ThreadLoop loop("diagnostics");
    static const auto logger = DiagnosticsLogger::create(
        loop, std::make_shared<LocalDiagnosticsStore>(scratch() / "log" / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes),
        std::make_shared<NullRemoteDiagnostics>(), DiagnosticsLogger::sharedDrainDelay);
    const auto entry = sampleEntry();
    Throughput throughput(state);
    for (auto _ : state) logger->record(entry);
    report(state, throughput.linesPerSecond(), &logBaseline, false);
}

// Baseline for a drain: fwrite of the same bytes, one file open per batch.
void BM_DrainBaseline_Fwrite(benchmark::State& state) {
    auto event = DiagnosticsEventFactory().make(sampleEntry());
    const std::string line = *LocalDiagnosticsStore::encodeLine(event) + "\n";
    const auto path = scratch() / "baseline.log";
    Clock::duration busy{};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::FILE* file = std::fopen(path.c_str(), "w");
        for (std::size_t n = 0; n < batchSize; ++n) std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
        busy += Clock::now() - start;
    }
    report(state, double(state.iterations() * batchSize) / std::chrono::duration<double>(busy).count(),
           &drainBaseline, true);
}

// One full drain of 1000 events into a rotating 2 MiB log, on virtual time.
void BM_Drain(benchmark::State& state) {
    platform::ManualLoop loop;
    auto logger = DiagnosticsLogger::create(
        loop, std::make_shared<LocalDiagnosticsStore>(scratch() / "drain" / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes),
        std::make_shared<NullRemoteDiagnostics>(), DiagnosticsLogger::sharedDrainDelay);
    const auto entry = sampleEntry();
    Clock::duration busy{};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t n = 0; n < batchSize; ++n) logger->record(entry);
        loop.runUntilIdle();  // arms the drain
        state.ResumeTiming();
        const auto start = Clock::now();
        loop.advance(DiagnosticsLogger::sharedDrainDelay);
        busy += Clock::now() - start;
    }
    report(state, double(state.iterations() * batchSize) / std::chrono::duration<double>(busy).count(),
           &drainBaseline, false);
}

}  // namespace

BENCHMARK(BM_LogBaseline_MutexVectorPush)->Threads(8)->UseRealTime();
BENCHMARK(BM_Log)->Threads(8)->UseRealTime();
BENCHMARK(BM_DrainBaseline_Fwrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Drain)->Unit(benchmark::kMicrosecond);
