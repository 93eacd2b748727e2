// The panel's list on Qt's offscreen platform, the whole mixer view at 480 × 720 with 30 playing
// applications:
// - one meter tick: every card reads its row's peak and its bar moves (each tick changes every
//   level), then Qt paints what changed; reported in microseconds, as a share of the 2 ms budget,
//   and as a ratio to one full repaint of the panel measured in the same run;
// - one publish of the same 30 rows: the time, as a ratio to a publish of 30 new rows (which builds
//   30 cards), and the number of widgets it built, which must be 0.
// Each sample times a few operations; the fastest sample of each is its cost without interference
// from other work on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include <QApplication>

#include "mixer/MixerPanelModel.h"
#include "pipeline/AppAudioState.h"
#include "ui/design/HRAppearance.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/support/FakeMixerRoutingModel.h"

namespace {

using namespace harlune;
using namespace harlune::ui;
using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::shared_ptr<AppAudioState>>;

constexpr int operationsPerSample = 8;

template <class Work>
double secondsFor(Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < operationsPerSample; ++i) work();
    return std::chrono::duration<double>(Clock::now() - start).count() / operationsPerSample;
}

// The mixer view on screen (offscreen) with its fake model.
struct Panel {
    explicit Panel(int rowCount) {
        model.setDevices({testsupport::outputDevice(11, "Speakers", "speakers")});
        model.sharedOutputDevices.set(model.outputDeviceList());
        model.runtimeState.set(MixerRuntimeState::ready());
        model.driverStatus.set(AudioDriverStatus::installed("1"));
        rows = makeRows(rowCount);
        model.apps.set(rows);
        view = std::make_unique<MixerView>(model, pinned, MixerView::Actions{[] {}, [] {}, [] {}, [] {}},
                                           HRAppearance::standard);
        view->resize(480, 720);
        view->show();
        settle();
    }

    Rows makeRows(int count) {
        Rows made;
        for (int i = 0; i < count; ++i) made.push_back(factory.make("Application " + std::to_string(i + 1)));
        return made;
    }

    // Delivers what is pending, the paint of whatever changed included.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    testsupport::FakeMixerRoutingModel model;
    testsupport::FakeRows factory;
    Rows rows;
    PinnedStateHolder pinned;
    std::unique_ptr<MixerView> view;
};

void BM_MeterTick(benchmark::State& state) {
    Panel panel(static_cast<int>(state.range(0)));
    VUMeterTick& clock = VUMeterTick::shared();
    std::uint64_t tick = clock.tickCount();
    // Peaks that rise and fall, different on every card, so that every bar moves on every tick.
    const auto tickOnce = [&] {
        ++tick;
        for (std::size_t i = 0; i < panel.rows.size(); ++i) {
            const double phase = 0.7 * static_cast<double>(tick) + static_cast<double>(i);
            panel.rows[i]->realtimeParameters->peak.setValue(static_cast<float>(0.5 + 0.45 * std::sin(phase)));
        }
        clock.tickCount.set(tick);
        Panel::settle();
    };
    for (int i = 0; i < 30; ++i) tickOnce();  // a second of ticks: the meters are moving
    AppListView* list = panel.view->mainContent()->appList();
    const auto* lastCard = dynamic_cast<const AppChannelView*>(list->card(panel.rows.back()->id));
    if (!lastCard || lastCard->meterLevel() <= 0) state.SkipWithError("the cards' meters do not move");

    double tickFastest = 1e9;
    double repaintFastest = 1e9;
    for (auto _ : state) {
        tickFastest = std::min(tickFastest, secondsFor(tickOnce));
        repaintFastest = std::min(repaintFastest, secondsFor([&] { panel.view->repaint(); }));
    }
    state.counters["tick_us"] = tickFastest * 1e6;
    state.counters["full_repaint_us"] = repaintFastest * 1e6;
    state.counters["ratio_to_full_repaint"] = tickFastest / repaintFastest;
    state.counters["share_of_2ms_budget"] = tickFastest / 2e-3;
}

void BM_PublishUnchangedRows(benchmark::State& state) {
    Panel panel(static_cast<int>(state.range(0)));
    AppListView* list = panel.view->mainContent()->appList();
    // The baseline publishes 30 new rows in turn with the panel's own, so each of its publishes
    // removes 30 cards and builds 30.
    const Rows others = panel.makeRows(static_cast<int>(state.range(0)));
    bool showingOthers = false;
    const auto publishNew = [&] {
        showingOthers = !showingOthers;
        panel.model.apps.set(showingOthers ? others : panel.rows);
        Panel::settle();
    };
    const auto publishSame = [&] {
        panel.model.apps.set(Rows(panel.rows));
        Panel::settle();
    };

    // Widgets that exist after an unchanged publish and did not before it. Nothing is deleted
    // meanwhile (a removed card goes later), so no address can be reused between the two lists.
    long widgetsBuilt = 0;
    {
        const auto before = QApplication::allWidgets();
        const std::set<QWidget*> existing(before.begin(), before.end());
        panel.model.apps.set(Rows(panel.rows));
        for (QWidget* widget : QApplication::allWidgets()) widgetsBuilt += existing.contains(widget) ? 0 : 1;
        Panel::settle();
    }

    double sameFastest = 1e9;
    double newFastest = 1e9;
    for (auto _ : state) {
        sameFastest = std::min(sameFastest, secondsFor(publishSame));
        newFastest = std::min(newFastest, secondsFor(publishNew));
        if (showingOthers) publishNew();  // back to the panel's rows for the next unchanged publish
    }
    if (list->cardCount() != panel.rows.size()) state.SkipWithError("the list lost its cards");
    state.counters["widgets_built"] = static_cast<double>(widgetsBuilt);
    state.counters["unchanged_us"] = sameFastest * 1e6;
    state.counters["new_rows_us"] = newFastest * 1e6;
    state.counters["ratio_to_new_rows"] = sameFastest / newFastest;
}

BENCHMARK(BM_MeterTick)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishUnchangedRows)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Cards that join a list on screen would animate; the figures are those of the work itself.
    ReduceMotion::set(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
