/*
 * Drives MixerPreferencesStore over in-memory defaults and a loop whose clock moves only when a
 * test calls advance, so delayed writes can be timed to the millisecond without real waiting. A
 * change enters through scheduleSave, which waits 200 ms per application, or through saveNow,
 * which does not wait; both end up in the store's envelope and from there in the stored document.
 * The tests count writes, decode what was stored and count routingDidChange calls. Tests about
 * loading seed the defaults before they make the store.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "preferences/MixerPreferencesDecoder.h"
#include "preferences/MixerPreferencesStore.h"
#include "PreferencesTestSupport.h"

using namespace harlune;
using namespace std::chrono_literals;
using Kind = MixerPreferencesRestoreOutcome::Kind;
using States = std::map<std::string, PersistedAppState>;

namespace {

// Holds what a store works on. The store is given mainQueue and its callback captures this
// fixture, so a test declares the fixture before the store and the store is destroyed first.
struct StoreFixture {
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    platform::ManualLoop mainQueue;
    int routingChanges = 0;

    // Seeding uses the same set() as a real write, so tests that seed take writeCount() afterwards
    // as their baseline instead of expecting 0.
    explicit StoreFixture(std::optional<std::string> stored = std::nullopt) {
        if (stored) defaults->set(MixerPreferencesStore::defaultsKey, bytes(*stored));
    }

    // The callback is attached after construction, so routingChanges counts only what is announced
    // once loading is over.
    std::unique_ptr<MixerPreferencesStore> makeStore() {
        auto store = std::make_unique<MixerPreferencesStore>(defaults, mainQueue);
        store->routingDidChange = [this] { ++routingChanges; };
        return store;
    }
    std::optional<platform::DefaultsData> stored() const { return defaults->data(MixerPreferencesStore::defaultsKey); }
    // The stored document; asserts that it is there and reads as written by this version.
    MixerPreferencesEnvelope storedEnvelope() const {
        const auto data = stored();
        EXPECT_TRUE(data);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the missing document
        // is reported above and the function has to leave here before data is dereferenced.
        if (!data) return {};
        const auto [envelope, outcome] = MixerPreferencesDecoder::decode(*data);
        EXPECT_EQ(outcome.kind, Kind::appliedFromDisk);
        return envelope;
    }
};

// A state that is neither muted, routed nor pinned, so saving it for an application without a
// route announces nothing.
PersistedAppState slider(double value) { return PersistedAppState::of(value, false, {}, false); }

}  // namespace

// Changes at 0, 100 and 150 ms: one write, 200 ms after the last, with the last value.
TEST(MixerPreferencesStore, CoalescesAnApplicationsChangesIntoOneWriteAfterTheLast) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    store->scheduleSave("app", slider(0.1));
    fixture.mainQueue.advance(100ms);
    store->scheduleSave("app", slider(0.2));
    fixture.mainQueue.advance(50ms);
    store->scheduleSave("app", slider(0.3));

    // Each call restarts the wait. The last came at 150 ms, so the write is due at 350: after this
    // step the clock stands at 349 and nothing may be stored yet.
    fixture.mainQueue.advance(199ms);
    EXPECT_EQ(fixture.defaults->writeCount(), 0);
    EXPECT_EQ(store->envelope.states.count("app"), 0u);  // waiting, not yet in the document
    fixture.mainQueue.advance(1ms);
    EXPECT_EQ(fixture.defaults->writeCount(), 1);
    EXPECT_EQ(fixture.storedEnvelope().states, (States{{"app", slider(0.3)}}));

    // Shows that the write does not repeat and that the replaced timers have left nothing behind
    // in the loop.
    fixture.mainQueue.advance(10s);
    EXPECT_EQ(fixture.defaults->writeCount(), 1);
    EXPECT_EQ(fixture.mainQueue.pendingCount(), 0u);
}

// "one" is saved at 0 ms and due at 200, "two" is saved at 100 and due at 300. If both shared a
// single timer, the second call would put off the first write to 300.
TEST(MixerPreferencesStore, DebouncesApplicationsIndependently) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    store->scheduleSave("one", slider(0.1));
    fixture.mainQueue.advance(100ms);
    store->scheduleSave("two", slider(0.2));

    fixture.mainQueue.advance(100ms);
    EXPECT_EQ(fixture.defaults->writeCount(), 1);
    EXPECT_EQ(fixture.storedEnvelope().states, (States{{"one", slider(0.1)}}));
    fixture.mainQueue.advance(100ms);
    // Each write stores the whole document, so the second one still holds the state from the
    // first.
    EXPECT_EQ(fixture.defaults->writeCount(), 2);
    EXPECT_EQ(fixture.storedEnvelope().states,
              (States{{"one", slider(0.1)}, {"two", slider(0.2)}}));
}

// An immediate save, a flush and a reset each overtake the waiting save, which then never writes.
TEST(MixerPreferencesStore, ImmediateSavesSupersedeTheWaitingOne) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    store->scheduleSave("app", slider(0.1));
    store->saveNow("app", slider(0.6));
    EXPECT_EQ(fixture.defaults->writeCount(), 1);
    EXPECT_EQ(fixture.storedEnvelope().states.at("app"), slider(0.6));
    // Goes past the moment the first save was due. If it still ran, it would put 0.1 back over the
    // newer 0.6.
    fixture.mainQueue.advance(1s);
    EXPECT_EQ(fixture.defaults->writeCount(), 1);

    store->scheduleSave("app", slider(0.7));
    store->scheduleSave("other", slider(0.8));
    // Both waiting applications go out in a single write, so the count rises from 1 to 2 and not
    // to 3.
    store->flushPendingSaves();
    EXPECT_EQ(fixture.defaults->writeCount(), 2);
    EXPECT_EQ(fixture.storedEnvelope().states,
              (States{{"app", slider(0.7)}, {"other", slider(0.8)}}));
    fixture.mainQueue.advance(1s);
    EXPECT_EQ(fixture.defaults->writeCount(), 2);

    store->flushPendingSaves();  // writes also when nothing waits
    EXPECT_EQ(fixture.defaults->writeCount(), 3);
}

TEST(MixerPreferencesStore, AWaitingSaveDiesWithTheStore) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    store->scheduleSave("app", slider(0.1));
    // This is unique_ptr's reset and destroys the store while a save waits. The loop lives on, so
    // work left in it must not touch the dead store. The waiting value is lost; whoever wants to
    // keep it has to call flushPendingSaves() first.
    store.reset();
    fixture.mainQueue.advance(1s);
    EXPECT_EQ(fixture.defaults->writeCount(), 0);
}

// A queue whose cancellations do not hold: every work item runs when the test says.
class QueueRunningCancelledWork final : public platform::Executor {
public:
    // Time stands still here; runAll alone decides when work runs.
    platform::TimePoint now() const override { return {}; }
    void runAll() {
        // Takes the list out before running it, so work that schedules more adds to a fresh list
        // and does not disturb this loop.
        for (auto& work : std::exchange(work_, {})) work();
    }

protected:
    // Ignores the due time and the timer state. Without the state this queue cannot learn that a
    // handle was cancelled, so it keeps the work.
    void schedule(platform::TimePoint, platform::Work work, std::shared_ptr<platform::TimerHandle::State>) override {
        work_.push_back(std::move(work));
    }

private:
    std::vector<platform::Work> work_;
};

TEST(MixerPreferencesStore, ADebouncedSaveThatRunsAfterBeingSupersededWritesNothing) {
    const auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    QueueRunningCancelledWork queue;
    MixerPreferencesStore store(defaults, queue);
    store.scheduleSave("app", slider(0.1));
    store.saveNow("app", slider(0.6));
    store.scheduleSave("other", slider(0.2));
    store.flushPendingSaves();
    // Both debounced saves run now, although saveNow overtook the first and the flush the second.
    // The store has to notice by itself that they are outdated: otherwise app would fall back to
    // 0.1 and the count would pass the 2 writes made so far.
    queue.runAll();
    EXPECT_EQ(defaults->writeCount(), 2);
    EXPECT_EQ(store.envelope.states, (States{{"app", slider(0.6)}, {"other", slider(0.2)}}));
}

// The document is only read at load, whatever was found; an unreadable one is replaced by the
// first write, and an older one is written as schema 2 then.
TEST(MixerPreferencesStore, LoadsWithoutWritingAndReplacesAtTheFirstWrite) {
    const PersistedAppState old{0.4, true, {}, false};  // its route dropped by the migration
    struct Case {
        std::optional<std::string> stored;
        MixerPreferencesRestoreOutcome outcome;
        States loaded;
    };
    const Case cases[] = {
        {std::nullopt, {Kind::appliedFresh}, {}},
        {R"({"schemaVersion":1,"states":{"old":{"sliderValue":0.4,"isMuted":true,"outputDeviceUIDs":["Desk"]}}})",
         {Kind::appliedFromDisk}, {{"old", old}}},
        {R"({"old":{"sliderValue":0.4,"isMuted":true,"outputDeviceUID":"Desk"}})", {Kind::migratedFromLegacy},
         {{"old", old}}},
        {"not json", {Kind::keptDefaultsDecodeError}, {}},
    };
    for (const auto& c : cases) {
        StoreFixture fixture(c.stored);
        const int seeded = fixture.defaults->writeCount();
        auto store = fixture.makeStore();
        EXPECT_EQ(store->lastRestoreOutcome(), c.outcome);
        EXPECT_EQ(store->envelope.states, c.loaded);
        EXPECT_TRUE(store->publishedRoutes().empty());
        EXPECT_EQ(fixture.defaults->writeCount(), seeded);

        store->saveNow("app", slider(0.5));
        // The first write keeps the loaded states beside the new one. Where nothing could be
        // loaded, app is all that is stored.
        auto expected = c.loaded;
        expected.emplace("app", slider(0.5));
        EXPECT_EQ(fixture.storedEnvelope().states, expected);
        // The old routes were already dropped at load and app has none, so the set of routes is
        // empty before and after the write.
        EXPECT_EQ(fixture.routingChanges, 0);
    }
}

// A document from a newer version stays untouched (changes live in memory only) until the user
// resets; then the next save writes a schema-2 document holding only that save.
TEST(MixerPreferencesStore, LeavesANewerDocumentAloneUntilReset) {
    // The state lacks isMuted, which would be a decode error in version 2, so the newer version
    // has to be noticed before the states are read.
    const std::string newer = R"({"schemaVersion":3,"states":{"app":{"sliderValue":0.9}},"newField":true})";
    StoreFixture fixture(newer);
    auto store = fixture.makeStore();
    const int seeded = fixture.defaults->writeCount();
    EXPECT_EQ(store->lastRestoreOutcome(), MixerPreferencesRestoreOutcome::futureSchema(3));
    EXPECT_EQ(store->envelope, MixerPreferencesEnvelope{});

    // Tries the timer, saveNow, a device setting and a flush in turn, since each asks for a write
    // in its own way. A single write would lose newField, which this version does not know.
    store->scheduleSave("a", slider(0.1));
    fixture.mainQueue.advance(1s);
    store->saveNow("b", slider(0.2));
    store->setDeviceSoftwareVolume("Desk", 0.5);
    store->flushPendingSaves();
    EXPECT_EQ(fixture.defaults->writeCount(), seeded);
    EXPECT_EQ(fixture.stored(), bytes(newer));
    EXPECT_EQ(store->envelope.states.size(), 2u);

    // The reset removes the stored document and lifts the block on writing. It also clears a, b
    // and the volume from memory, which is why the document expected below holds c alone.
    store->resetAll();
    EXPECT_FALSE(fixture.stored());
    EXPECT_EQ(store->lastRestoreOutcome(), MixerPreferencesRestoreOutcome{Kind::appliedFresh});
    store->saveNow("c", slider(0.3));
    MixerPreferencesEnvelope expected;
    expected.states = {{"c", slider(0.3)}};
    EXPECT_EQ(fixture.storedEnvelope(), expected);
}

TEST(MixerPreferencesStore, ResetDropsWaitingSavesAndAnnouncesTheRoutesOnce) {
    StoreFixture fixture(
        R"({"schemaVersion":2,"states":{"routed":{"sliderValue":0.4,"isMuted":false,"outputDeviceUIDs":["Desk"]}}})");
    auto store = fixture.makeStore();
    // Routes read from disk are published as soon as the store is made, so the reset has something
    // to take away.
    EXPECT_EQ(store->publishedRoutes(), (MixerPreferencesStore::Routes{{"routed", {"Desk"}}}));
    // Carries a route of its own: if the reset let this save through, it would show in the routing
    // count as well as in the write count.
    store->scheduleSave("a", PersistedAppState::of(0.1, false, {"Phones"}, false));
    store->scheduleSave("b", slider(0.2));
    const int writes = fixture.defaults->writeCount();

    store->resetAll();
    EXPECT_EQ(fixture.routingChanges, 1);
    EXPECT_TRUE(store->publishedRoutes().empty());
    EXPECT_EQ(store->envelope, MixerPreferencesEnvelope{});
    EXPECT_EQ(fixture.defaults->writeCount(), writes + 1);  // the removal
    fixture.mainQueue.advance(1s);
    EXPECT_EQ(fixture.defaults->writeCount(), writes + 1);
    EXPECT_FALSE(fixture.stored());

    store->resetAll();  // nothing was routed any more
    EXPECT_EQ(fixture.routingChanges, 1);
}

// Only a change of the saved non-empty routes is announced.
TEST(MixerPreferencesStore, AnnouncesOnlyChangedRoutes) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    const auto routed = [](std::vector<std::string> uids) { return PersistedAppState::of(0.5, false, uids, false); };

    store->saveNow("app", slider(0.5));
    EXPECT_EQ(fixture.routingChanges, 0);
    store->saveNow("app", routed({"Desk"}));
    EXPECT_EQ(fixture.routingChanges, 1);
    // Slider, mute and pin change but the route does not, so the count stays at 1.
    store->saveNow("app", PersistedAppState::of(0.9, true, {"Desk"}, true));
    EXPECT_EQ(fixture.routingChanges, 1);
    store->saveNow("app", routed({"Desk", "Phones"}));
    EXPECT_EQ(fixture.routingChanges, 2);
    EXPECT_EQ(store->publishedRoutes(), (MixerPreferencesStore::Routes{{"app", {"Desk", "Phones"}}}));

    // A route changed in the document by someone else is announced at the write they ask for.
    store->envelope.states["app"].outputDeviceUIDs.clear();
    EXPECT_EQ(fixture.routingChanges, 2);
    // persist compares the routes now in the envelope with the published ones. An empty list
    // counts as no route, so app disappears from the map.
    store->persist();
    EXPECT_EQ(fixture.routingChanges, 3);
    EXPECT_TRUE(store->publishedRoutes().empty());
}

// A slider that is not a number is saved as 0, and later saves keep writing.
TEST(MixerPreferencesStore, SavesASliderThatIsNotANumberAsZero) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    // PersistedAppState::of already turns NaN into 0. Had it reached the envelope, encode would
    // refuse the whole document and every later save would fail with it.
    store->scheduleSave("app", PersistedAppState::of(std::numeric_limits<double>::quiet_NaN(), true, {}, false));
    fixture.mainQueue.advance(200ms);
    EXPECT_EQ(fixture.storedEnvelope().states.at("app"), PersistedAppState::of(0.0, true, {}, false));

    store->saveNow("other", slider(0.4));
    EXPECT_EQ(fixture.storedEnvelope().states.size(), 2u);
}

// A document that cannot be encoded writes nothing; the change stays in memory for the next write.
TEST(MixerPreferencesStore, KeepsAChangeThatCannotBeWrittenInMemory) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    store->saveNow("app", slider(0.5));
    const auto before = fixture.stored();
    // Put straight into the envelope because encode refuses infinity. The document is written as a
    // whole, so this one delay also keeps the new slider from being stored.
    store->envelope.deviceSyncDelays["Desk"] = std::numeric_limits<double>::infinity();
    store->saveNow("app", slider(0.7));
    EXPECT_EQ(fixture.stored(), before);
    EXPECT_EQ(store->envelope.states.at("app"), slider(0.7));

    // With the delay replaced, a plain persist is enough to store the 0.7 kept in memory; the save
    // need not be repeated.
    store->envelope.deviceSyncDelays["Desk"] = 20.0;
    store->persist();
    EXPECT_EQ(fixture.storedEnvelope().states.at("app"), slider(0.7));
}

TEST(MixerPreferencesStore, StoresSoftwareVolumesHeldToTheUnitRange) {
    StoreFixture fixture;
    auto store = fixture.makeStore();
    // NaN needs a case of its own: comparisons with it are false, so a simple clamp can let it
    // through. It becomes 0, while 1.5 is cut to 1 and -0.5 raised to 0.
    store->setDeviceSoftwareVolume("Desk:output", std::numeric_limits<double>::quiet_NaN());
    store->setDeviceSoftwareVolume("Phones", 1.5);
    store->setDeviceSoftwareVolume("Hall", -0.5);
    store->setDeviceSoftwareVolume("Radio", 0.25);
    // Volumes are not debounced: four calls give four writes without the clock moving.
    EXPECT_EQ(fixture.defaults->writeCount(), 4);
    EXPECT_EQ(fixture.storedEnvelope().deviceSoftwareVolumes,
              (std::map<std::string, double>{{"Desk:output", 0.0}, {"Phones", 1.0}, {"Hall", 0.0}, {"Radio", 0.25}}));
}
