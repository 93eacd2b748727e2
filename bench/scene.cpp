// Reading scenes of the shapes that cost a JSON reader most for their length, each as a ratio to
// reading an ordinary scene (devices, processes and applications) of the same length, measured in
// the same run: every shape is read in time linear in its length, within a few times the ordinary.
// Asking a scene file that has not changed reads nothing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "platform/coreaudio/SceneFile.h"

using namespace harlune::platform;
using Clock = std::chrono::steady_clock;

namespace {

// An application whose information dictionary holds `element` `count` times in one array.
std::string manyInOneArray(const char* element, std::int64_t count) {
    std::string list;
    for (std::int64_t i = 0; i < count; ++i) list += i == 0 ? element : std::string(",") + element;
    return R"({"installedApplications": [{"bundleID": "a", "bundlePath": "/a", "info": {"k": [)" + list + "]}}]}";
}

// Devices, processes and running applications in turn, until the scene is `length` bytes long.
std::string ordinaryScene(std::size_t length) {
    std::string devices, processes, applications;
    for (int i = 0; devices.size() + processes.size() + applications.size() + 320 < length; ++i) {
        const std::string n = std::to_string(i);
        const char* comma = i == 0 ? "" : ",";
        devices += comma + (R"({"uid": "usb.)" + n + R"(", "outputStreams": [2], "sampleRate": 44100})");
        processes += comma + (R"({"pid": )" + n + R"(, "bundleID": "org.example.app)" + n + R"(", "playing": true})");
        applications += comma + (R"({"pid": )" + n + R"(, "bundleID": "org.example.app)" + n + R"(", "name": "App"})");
    }
    std::string scene = R"({"devices": [)" + devices + R"(], "processes": [)" + processes +
                        R"(], "runningApplications": [)" + applications + "]}";
    return scene + std::string(length > scene.size() ? length - scene.size() : 0, ' ');
}

std::string ordinarySceneOf(std::int64_t elements) { return ordinaryScene(manyInOneArray("{}", elements).size()); }

// The ordinary scene's seconds per read, by the number of elements of the shapes of its length.
std::map<std::int64_t, double> baselineSeconds;

template <typename Read>
void measure(benchmark::State& state, std::size_t bytes, Read&& readOnce, bool isBaseline = false) {
    const auto start = Clock::now();
    for (auto _ : state) readOnce();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    if (isBaseline) baselineSeconds[state.range(0)] = seconds;
    state.counters["bytes"] = double(bytes);
    state.counters["ms_per_read"] = seconds * 1e3;
    if (!isBaseline && baselineSeconds.count(state.range(0))) {
        state.counters["cost_x_baseline"] = seconds / baselineSeconds[state.range(0)];
    }
}

void measureParse(benchmark::State& state, const std::string& text, bool isBaseline = false) {
    std::string error;
    if (!AudioScene::parse(text, {}, error)) return state.SkipWithError(error.c_str());
    measure(state, text.size(), [&] { benchmark::DoNotOptimize(AudioScene::parse(text, {}, error)); }, isBaseline);
}

// Each shape at `state.range(0)` elements; the ordinary scene at the same length as those.
void BM_Baseline_OrdinaryScene(benchmark::State& state) { measureParse(state, ordinarySceneOf(state.range(0)), true); }
void BM_EmptyObjectsInOneArray(benchmark::State& state) { measureParse(state, manyInOneArray("{}", state.range(0))); }
void BM_EmptyArraysInOneArray(benchmark::State& state) { measureParse(state, manyInOneArray("[]", state.range(0))); }

// The ordinary scene in a file, read once and then asked again and again as it stands.
void BM_UnchangedSceneFileAskedAgain(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "harlune-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return state.SkipWithError("no temporary folder");
    const auto path = std::filesystem::path(folder) / "scene.json";
    const std::string text = ordinarySceneOf(state.range(0));
    std::ofstream(path) << text;
    SceneFile file(path);
    if (!file.current()) state.SkipWithError("not read");
    measure(state, text.size(), [&] { benchmark::DoNotOptimize(file.current()); });
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_Baseline_OrdinaryScene)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyObjectsInOneArray)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyArraysInOneArray)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedSceneFileAskedAgain)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
