/*
 * Tests how edits to per-device sync delays are gathered and then carried out. The first fixture
 * drives a committer on a hand-advanced loop and records each batch it hands over, so timing is
 * exact and needs no real waiting. The second runs commitSyncDelays on a simulated audio system
 * and compares the envelope in memory, the stored document and the delays in the session's
 * routing. These can differ: a change that cannot be written still reaches memory and the
 * sessions.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/support/MixerWorld.h"
#include "platform/dispatch/ManualLoop.h"
#include "preferences/MixerPreferencesDecoder.h"

namespace harlune {
namespace {

using Delays = DeviceSyncDelayCommitter::Delays;
// NaN fails every ordered comparison, so limiting a delay by comparisons alone would not catch it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

class DeviceSyncDelayCommitterTest : public ::testing::Test {
protected:
    // Seconds count from the start of the test, not from the current time: after advanceTo(0.05),
    // advanceTo(0.1) moves the loop by 0.05.
    void advanceTo(double seconds) { loop.advance(start + platform::seconds(seconds) - loop.now()); }

    platform::ManualLoop loop;
    const platform::TimePoint start = loop.now();
    std::vector<Delays> commits;
    // Declared last because members are initialized in declaration order, and the committer needs
    // the loop and the vector its callback fills.
    std::shared_ptr<DeviceSyncDelayCommitter> committer =
        DeviceSyncDelayCommitter::create([this](const Delays& delays) { commits.push_back(delays); }, loop);
};

TEST_F(DeviceSyncDelayCommitterTest, EditsCommitTogetherOnceThePauseAfterTheLastOneIsOver) {
    committer->schedule("speakers", 10);
    advanceTo(0.05);
    committer->schedule("speakers", 20);
    committer->schedule("headphones", 7);
    advanceTo(0.1);
    committer->schedule("speakers", 30);
    EXPECT_EQ(committer->pending(), (Delays{{"speakers", 30}, {"headphones", 7}})) << "shown before they are committed";

    // The last edit came at 0.1 and the commit is due at 0.25, a pause of 0.15 s. Counted from the
    // first edit it would have fallen at 0.15, from the second at 0.2, so an empty list here shows
    // that each edit restarts the wait.
    advanceTo(0.2499);
    EXPECT_TRUE(commits.empty());
    advanceTo(0.25);
    EXPECT_EQ(commits, (std::vector<Delays>{{{"speakers", 30}, {"headphones", 7}}}));
    EXPECT_TRUE(committer->pending().empty());
    advanceTo(5);
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(DeviceSyncDelayCommitterTest, AFlushCommitsAtOnceAndNothingIsLeftForTheArmedCommit) {
    committer->flush();
    EXPECT_TRUE(commits.empty()) << "nothing pending, nothing committed";

    committer->schedule("speakers", 40);
    committer->flush();
    EXPECT_EQ(commits, (std::vector<Delays>{{{"speakers", 40}}}));
    // Runs past the moment the commit armed by schedule would have come due.
    advanceTo(1);
    committer->flush();
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_EQ(loop.pendingCount(), 0u);

    // A committer that is gone commits nothing either.
    committer->schedule("speakers", 50);
    // Drops the committer with 50 still pending, so neither its destruction nor the loop running
    // on may commit it.
    committer.reset();
    advanceTo(2);
    EXPECT_EQ(commits.size(), 1u);
}

// The commit on the real pipeline: one row playing to two devices on the simulated audio system.
class CommitSyncDelaysTest : public ::testing::Test, public testsupport::MixerWorld {
protected:
    CommitSyncDelaysTest() {
        speakers = addOutput("speakers", "Speakers");
        headphones = addOutput("headphones", "Headphones");
        addPlayer("Player", 501, "com.example.player");
        deviceManager->start();
        pipeline->start();
        EXPECT_TRUE(pipeline->setOutputDevices({"speakers", "headphones"}, pipeline->apps().at(0)));
    }

    // Keyed by audio object ID rather than by UID, so a stored delay whose UID matches no device
    // does not show up here.
    std::unordered_map<std::uint32_t, double> sessionDelays() const {
        const auto binding = pipeline->bindings().at("com.example.player");
        return binding->session->routing().delayMilliseconds;
    }

    // Decodes the raw stored data instead of asking the store, so a change that stayed in memory
    // is not mistaken for a written one.
    std::optional<MixerPreferencesEnvelope> storedEnvelope() const {
        const auto data = preferencesDefaults->data(MixerPreferencesStore::defaultsKey);
        if (!data) return std::nullopt;
        return MixerPreferencesDecoder::decode(*data).first;
    }

    platform::AudioObjectID speakers = 0;
    platform::AudioObjectID headphones = 0;
};

TEST_F(CommitSyncDelaysTest, DelaysAreStoredAsWholeMillisecondsUpToHalfASecondAndReachTheSessions) {
    preferences->envelope.deviceSyncDelays = {{"amp", 100}, {"dac", 100}, {"headphones", 100}};
    const int writesBefore = preferencesDefaults->writeCount();

    commitSyncDelays(
        {
            {"speakers", 12.5},    // halves away from zero
            {"amp", -3},           // removes the stored delay
            {"headphones", 800},   // at most 500
            {"dac", notANumber},   // counts as 0
            {"spdif", -2.5},       // 0 adds nothing
            {"Speakers:output", 2.4},  // kept under the UID as given
        },
        *preferences, *pipeline);

    // The entry for dac goes like the one for amp: its 100 is replaced by 0, and 0 is not kept.
    const std::map<std::string, double> expected{{"headphones", 500}, {"speakers", 13}, {"Speakers:output", 2}};
    EXPECT_EQ(preferences->envelope.deviceSyncDelays, expected);
    EXPECT_EQ(preferencesDefaults->writeCount() - writesBefore, 6) << "written after every entry";
    ASSERT_TRUE(storedEnvelope());
    EXPECT_EQ(storedEnvelope()->deviceSyncDelays, expected);
    EXPECT_EQ(sessionDelays(), (std::unordered_map<std::uint32_t, double>{{speakers, 13}, {headphones, 500}}));
}

TEST_F(CommitSyncDelaysTest, TheSessionsFollowAlsoWhenNothingCanBeWritten) {
    // An empty commit writes nothing and still hands the stored delays to the sessions.
    preferences->envelope.deviceSyncDelays = {{"speakers", 35}};
    const int writesBefore = preferencesDefaults->writeCount();
    commitSyncDelays({}, *preferences, *pipeline);
    EXPECT_EQ(preferencesDefaults->writeCount(), writesBefore);
    EXPECT_EQ(sessionDelays(), (std::unordered_map<std::uint32_t, double>{{speakers, 35}}));

    // A UID that is not UTF-8 makes the document impossible to encode: nothing is written, the
    // change stays in memory and the sessions still get the delays.
    commitSyncDelays({{"headphones", 20}, {"odd\xff", 40}}, *preferences, *pipeline);
    EXPECT_EQ(preferencesDefaults->writeCount(), writesBefore + 1) << "only the entry before the odd UID";
    EXPECT_EQ(preferences->envelope.deviceSyncDelays,
              (std::map<std::string, double>{{"headphones", 20}, {"odd\xff", 40}, {"speakers", 35}}));
    EXPECT_EQ(sessionDelays(), (std::unordered_map<std::uint32_t, double>{{speakers, 35}, {headphones, 20}}));
}

TEST_F(CommitSyncDelaysTest, ADocumentOfANewerProgramIsLeftAsItIs) {
    const std::string newer = R"({"schemaVersion":3,"deviceSyncDelays":{"speakers":250}})";
    preferencesDefaults->set(MixerPreferencesStore::defaultsKey, platform::DefaultsData(newer.begin(), newer.end()));
    // A second store, built after the document is in place, because a store reads it when
    // constructed.
    MixerPreferencesStore store(preferencesDefaults, loop);
    ASSERT_EQ(store.lastRestoreOutcome().kind, MixerPreferencesRestoreOutcome::Kind::keptDefaultsFutureSchema);

    commitSyncDelays({{"speakers", 80}}, store, *pipeline);

    // The 250 in the newer document was not taken over; the envelope holds just the committed 80.
    EXPECT_EQ(store.envelope.deviceSyncDelays, (std::map<std::string, double>{{"speakers", 80}}));
    const auto stored = preferencesDefaults->data(MixerPreferencesStore::defaultsKey);
    ASSERT_TRUE(stored);
    // Compared as text, so even an equivalent re-encoding would fail.
    EXPECT_EQ(std::string(stored->begin(), stored->end()), newer);
}

}  // namespace
}  // namespace harlune
