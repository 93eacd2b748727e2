// Reading property lists of the shapes that cost libplist's XML reader most for their size, each as
// a ratio to reading a settings file of 4 MiB that holds one data value, measured in the same run.
// Those beyond the limits are refused by the scan before libplist, those within cost a few times
// the baseline at most; the rows of libplist alone show what the limits keep away.
#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <chrono>
#include <string>

#include "platform/foundation/PropertyList.h"

using namespace harlune::platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::string repeated(const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

std::string settings(const std::string& entries) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
}

std::string text(const std::string& content) { return settings("<key>k</key><string>" + content + "</string>"); }

// 14 times "Aa" or "B@": every such key falls into one slot of libplist's table.
std::string collidingEntries(std::size_t count) {
    std::string entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key;
        for (std::size_t bit = 0; bit < 14; ++bit) key += (i >> bit & 1) ? "B@" : "Aa";
        entries += "<key>" + key + "</key><true/>";
    }
    return entries;
}

double baselineSeconds = 0;

// Seconds per read, and how many times the baseline's that is.
template <typename Read>
void measure(benchmark::State& state, const std::string& bytes, Read&& readOnce, bool isBaseline = false) {
    const auto start = Clock::now();
    for (auto _ : state) readOnce(bytes);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    if (isBaseline) baselineSeconds = seconds;
    state.counters["ms_per_read"] = seconds * 1e3;
    if (!isBaseline && baselineSeconds > 0) state.counters["cost_x_baseline"] = seconds / baselineSeconds;
    state.counters["within_limits"] = isWithinPropertyListLimits(bytes) ? 1 : 0;
}

void read(const std::string& bytes) { benchmark::DoNotOptimize(parsePropertyList(bytes, PropertyListFormat::xml)); }

void readUnscanned(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), std::uint32_t(bytes.size()), &root);
    plist_free(root);
}

void BM_Baseline_DataOf4MiB(benchmark::State& state) {
    measure(state, settings("<key>k</key><data>" + std::string(4 * MiB, 'A') + "</data>"), read, true);
}
void BM_ReferencesOf4MiB(benchmark::State& state) { measure(state, text(repeated("&lt;", MiB)), read); }
void BM_ReferencesOf8MiB(benchmark::State& state) {
    measure(state, text(repeated("&lt;", PropertyListLimits::maxBytes / 4 - 32)), read);
}
void BM_MostReferencesInOneText(benchmark::State& state) { measure(state, text(repeated("&lt;", 11584)), read); }
void BM_ReferencesOf4MiBBetweenComments(benchmark::State& state) {
    measure(state, text(repeated("&lt;<!---->", 4 * MiB / 11)), read);
}
// Linear, but libplist keeps a part of text apiece in a block of its own: refused past the parts
// it may keep, the most of them read, and 8 MiB of two parts per 13 bytes.
void BM_CommentsOf8MiBInOneText(benchmark::State& state) {
    measure(state, text(repeated("<!---->", PropertyListLimits::maxBytes / 7 - 16)), read);
}
void BM_MostTextPartsInOneText(benchmark::State& state) {
    // Two parts each, and the key's.
    const std::string parts = repeated("x<![CDATA[]]>", PropertyListLimits::maxTextParts / 2 - 1);
    measure(state, text(std::string(PropertyListLimits::maxBytes - 128 - parts.size(), 'x') + parts), read);
}
void BM_EmptyCdataSectionsOf8MiBInOneText(benchmark::State& state) {
    measure(state, text(repeated("x<![CDATA[]]>", PropertyListLimits::maxBytes / 13 - 16)), read);
}
// Not what the program does: libplist without the scan.
void BM_LibplistAloneOnEmptyCdataSectionsOf8MiB(benchmark::State& state) {
    measure(state, text(repeated("x<![CDATA[]]>", PropertyListLimits::maxBytes / 13 - 16)), readUnscanned);
}
void BM_MostEntriesInManyDictionaries(benchmark::State& state) {
    std::string dictionaries;
    for (int i = 0; i < 33; ++i) dictionaries += "<key>d" + std::to_string(i) + "</key><dict>" + collidingEntries(250) + "</dict>";
    measure(state, settings(dictionaries), read);
}
void BM_CollidingKeys16384(benchmark::State& state) { measure(state, settings(collidingEntries(16384)), read); }
void BM_UnclosedPlistOf8MiB(benchmark::State& state) {
    measure(state, repeated("<plist>", PropertyListLimits::maxBytes / 7), read);
}
// Not what the program does: libplist without the scan.
void BM_LibplistAloneOnReferencesOf128KiB(benchmark::State& state) {
    measure(state, text(repeated("&lt;", 32 * KiB)), readUnscanned);
}

}  // namespace

BENCHMARK(BM_Baseline_DataOf4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencesOf4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencesOf8MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostReferencesInOneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencesOf4MiBBetweenComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentsOf8MiBInOneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostTextPartsInOneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyCdataSectionsOf8MiBInOneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibplistAloneOnEmptyCdataSectionsOf8MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostEntriesInManyDictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollidingKeys16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedPlistOf8MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibplistAloneOnReferencesOf128KiB)->Unit(benchmark::kMillisecond)->Iterations(3);
