/*
 * Saves the settings of mixer rows through a MixerPreferencesStore into an in-memory defaults
 * object, and restores them from there into new rows. The fixture owns the workspace, metadata
 * cache, defaults and manual main queue; each test builds its own store over them, so the defaults
 * are where saving and restoring meet. Saving is checked by decoding the stored document again,
 * restoring by seeding a document first and then reading the row. A scheduled save runs once the
 * test advances the queue.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pipeline/AppAudioState.h"
#include "pipeline/AppAudioStatePersistence.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"
#include "preferences/MixerPreferencesDecoder.h"
#include "preferences/MixerPreferencesStore.h"
#include "preferences/PreferencesTestSupport.h"

using namespace harlune;
using namespace std::chrono_literals;
using platform::WallTime;
using States = std::map<std::string, PersistedAppState>;

namespace {

class MixerPreferencesStoreRowTest : public ::testing::Test {
protected:
    std::shared_ptr<AppAudioState> makeRow(std::int32_t pid, std::string bundleID,
                                           std::optional<std::string> canonicalBundleID) {
        return AppAudioState::make(pid, pid, std::move(bundleID), std::move(canonicalBundleID), cache, WallTime{});
    }
    void storeDocument(const std::string& json) { defaults->set(MixerPreferencesStore::defaultsKey, bytes(json)); }
    States storedStates() const {
        // Needs a document under the key, because the result of data() is dereferenced without a
        // check.
        return MixerPreferencesDecoder::decode(*defaults->data(MixerPreferencesStore::defaultsKey)).first.states;
    }

    platform::Workspace workspace;
    // Built from workspace, so it has to stay declared after it.
    AppMetadataCache cache{workspace, [] { return WallTime{}; }};
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    platform::ManualLoop mainQueue;
};

}  // namespace

// A row is saved under its group key, else its bundle identifier, else its process ID.
TEST_F(MixerPreferencesStoreRowTest, SavesARowUnderItsPersistenceKey) {
    MixerPreferencesStore store(defaults, mainQueue);
    const auto grouped = makeRow(100, "com.example.Player.helper", std::nullopt);
    // An empty group key counts as none, so the bundle identifier becomes the key.
    const auto bundleOnly = makeRow(200, "com.example.Radio", "");
    const auto anonymous = makeRow(311, "", "");
    EXPECT_EQ(persistenceKey(*grouped), "com.example.Player");
    EXPECT_EQ(persistenceKey(*bundleOnly), "com.example.Radio");
    EXPECT_EQ(persistenceKey(*anonymous), "pid:311");

    grouped->setSliderValue(0.5);
    grouped->setMuted(true);
    grouped->preferredOutputDeviceUIDs.set({"Desk"});
    bundleOnly->setPinned(true);
    saveNow(store, *grouped);
    saveNow(store, *bundleOnly);
    // The lambda refers to the store and the row by reference, so the row does not keep itself
    // alive through its own callback.
    anonymous->settingsDidChange = [&] { scheduleSave(store, *anonymous); };
    anonymous->setSliderValue(0.25);
    // The two saveNow calls have written at once; the slider change has only scheduled its save.
    EXPECT_EQ(defaults->writeCount(), 2);
    mainQueue.advance(200ms);
    EXPECT_EQ(storedStates(), (States{{"com.example.Player", {0.5, true, {"Desk"}, false}},
                                      {"com.example.Radio", {1.0, false, {}, true}},
                                      {"pid:311", {0.25, false, {}, false}}}));
}

// The saved settings reach a new row without asking for a save; outputs are matched to the
// devices there are, by exact UID first and then with ":output" and ":input" ignored.
TEST_F(MixerPreferencesStoreRowTest, RestoresSavedSettingsToANewRow) {
    storeDocument(R"({"schemaVersion":2,"states":{)"
                  R"("com.example.Player":{"sliderValue":1.8,"isMuted":true,"outputDeviceUIDs":["A:output","B"],"isPinned":true},)"
                  R"("com.example.Radio":{"sliderValue":0.5,"isMuted":false,"outputDeviceUIDs":["A","A:output","C"]}}})");
    // Taken after seeding, so that the last check counts only writes made since.
    const int seeded = defaults->writeCount();
    MixerPreferencesStore store(defaults, mainQueue);
    const std::vector<AudioDeviceInfo> devices{{10, "Desk", "A", 0}, {11, "Phones", "C", 0}};

    const auto player = makeRow(100, "com.example.Player", "com.example.Player");
    restore(*player, store, devices);
    // The stored 1.8 is limited to 1.0.
    EXPECT_EQ(player->sliderValue(), 1.0);
    EXPECT_EQ(player->realtimeParameters->volume.value(), 1.0f);
    EXPECT_TRUE(player->isMuted());
    EXPECT_TRUE(player->isPinned());
    // No device matches B, so it yields no device ID below, yet it stays in the preference.
    EXPECT_EQ(player->preferredOutputDeviceUIDs(), (std::vector<std::string>{"A:output", "B"}));
    EXPECT_EQ(player->selectedOutputDeviceIDs(), (std::vector<std::uint32_t>{10}));

    const auto radio = makeRow(200, "com.example.Radio", "com.example.Radio");
    restore(*radio, store, devices);
    // Slider 0.5 arrives as volume 0.25, so the volume does not follow the slider linearly.
    EXPECT_EQ(radio->realtimeParameters->volume.value(), 0.25f);
    EXPECT_EQ(radio->selectedOutputDeviceIDs(), (std::vector<std::uint32_t>{10, 10, 11}));  // duplicates kept

    const auto unknown = makeRow(300, "com.example.New", "com.example.New");
    restore(*unknown, store, devices);
    EXPECT_EQ(unknown->sliderValue(), 1.0);
    EXPECT_TRUE(unknown->preferredOutputDeviceUIDs().empty());

    // Well past the 200 ms used above, so a save scheduled by restoring would have run and raised
    // the count.
    mainQueue.advance(1s);
    EXPECT_EQ(defaults->writeCount(), seeded);
}
