#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "audio/AudioMixerError.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/FakeMixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "pipeline/AppMetadataCache.h"
#include "pipeline/AudioSessionPipeline.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {
namespace {

using platform::AudioObjectID;
using platform::OSStatus;
namespace status = platform::status;

// The audio system as the pipeline's record sees it, reduced to plain values: the process objects,
// the taps, aggregate devices, IOProcs and session listeners that were made and are still alive,
// the answers of tap creation and of the permission probes, and the clock. No audio system exists
// in these tests: every operation of the pipeline record, of its sessions and of the tap clean-up
// lands here, so what is left alive after a teardown is exactly what the pipeline failed to release.
struct FakeAudioWorld {
    struct Process {
        AudioObjectID object = 0;
        std::int32_t pid = 0;
        std::string bundleID;
        bool outputting = true;
    };

    // Lies below the first number nextObject hands out (101), so the output device cannot be
    // confused with a process, tap, aggregate or IOProc.
    static constexpr AudioObjectID speakers = 7;

    std::vector<Process> processes;
    // Helper processes' applications, by the helper's pid.
    std::map<std::int32_t, ProcessAttribution::ResponsibleApp> responsible;
    // What creating a tap of this name answers instead of making it ('!hog': the permission is missing).
    std::map<std::string, OSStatus> tapRefusals;
    platform::WallTime now = platform::WallTime{} + std::chrono::hours(24 * 365 * 50);

    // Live taps and what each covers (the residual tap: what it excludes).
    std::map<AudioObjectID, std::vector<AudioObjectID>> taps;
    // Creation and destruction histories only grow, unlike `taps`, which holds what is alive now.
    // Comparing the two histories shows whether each created tap was destroyed, even across
    // several starts.
    std::vector<AudioObjectID> createdTaps;
    std::vector<AudioObjectID> destroyedTaps;
    std::map<AudioObjectID, std::string> aggregates;  // live, with their UIDs
    int listenerCalls = 0;  // additions and removals of the pipeline's own listeners
    std::set<std::pair<AudioObjectID, platform::AudioDeviceIOProcID>> ioProcs;
    std::set<int> sessionListeners;
    int nextListener = 0;
    int orphanSweeps = 0;
    int processListReads = 0;
    int runningApplicationReads = 0;
    // One counter serves processes, taps, aggregates and IOProcs, so a number never stands for two
    // kinds of object. It is incremented before use: the first process gets 101.
    AudioObjectID nextObject = 100;

    AudioObjectID addProcess(std::int32_t pid, const std::string& bundleID, bool outputting = true) {
        processes.push_back({.object = ++nextObject, .pid = pid, .bundleID = bundleID, .outputting = outputting});
        return processes.back().object;
    }

    // The pointer goes into the vector, so a later addProcess() may invalidate it. Use it at once,
    // and look the object up again after adding processes. An unknown object gives null.
    Process* process(AudioObjectID object) {
        const auto found =
            std::find_if(processes.begin(), processes.end(), [object](auto& p) { return p.object == object; });
        return found == processes.end() ? nullptr : &*found;
    }

    // Rounds to the nearest clock tick, because 0.1 and 109.9 have no exact binary form and
    // cutting off the fraction could lose a tick. The retention test needs 10 + 109.9 + 0.1
    // seconds to arrive at exactly 120.
    void advance(double seconds) {
        now += std::chrono::round<platform::WallTime::duration>(std::chrono::duration<double>(seconds));
    }

    // A refusal is checked before anything is numbered or recorded, so a refused tap leaves no
    // trace in `taps` or `createdTaps`. The refusal stays in force until the test removes it from
    // the map. Missing permission is thrown as its own error, and other status codes travel inside
    // a general creation failure.
    AudioPipelineHardware::Tap makeTap(const std::vector<AudioObjectID>& covered, const std::string& name) {
        if (const auto refusal = tapRefusals.find(name); refusal != tapRefusals.end()) {
            if (refusal->second == status::permissionDenied) throw AudioMixerError::permissionDenied();
            throw AudioMixerError::tapCreationFailed(refusal->second);
        }
        const AudioObjectID tap = ++nextObject;
        taps.emplace(tap, covered);
        createdTaps.push_back(tap);
        // The UID is derived from the number, for example tap 105 gives "tap-105". tapUID() and
        // createAggregate build the same text to recognise the tap, so the three must change
        // together.
        return {.id = tap, .uid = "tap-" + std::to_string(tap)};
    }

    std::optional<std::string> tapUID(AudioObjectID tap) const {
        if (!taps.contains(tap)) return std::nullopt;
        return "tap-" + std::to_string(tap);
    }

    // Only a destruction that finds a live tap is recorded. A repeated or mistaken one answers
    // badObject and leaves the history unchanged.
    OSStatus destroyTap(AudioObjectID tap) {
        if (taps.erase(tap) == 0) return status::badObject;
        destroyedTaps.push_back(tap);
        return status::ok;
    }

    // The same callback serves as both add and remove, which is why a single counter covers both.
    // It accepts the call but never invokes the listener, so no property change reaches the
    // pipeline by this way.
    AudioPropertyListenerAPI::Call countListenerCall() {
        return [this](AudioObjectID, const platform::AudioPropertyAddress&, platform::AudioPropertyListenerProc, void*) {
            ++listenerCalls;
            return status::ok;
        };
    }

    // The callbacks capture this world by pointer, so it must stay at its address and outlive
    // whatever holds the record. Unknown process objects answer with neutral values: pid 0, an
    // empty bundle ID and not outputting.
    AudioPipelineHardware record() {
        return {
            .processIDs = [this] {
                ++processListReads;
                std::vector<AudioObjectID> objects;
                for (const auto& p : processes) objects.push_back(p.object);
                return objects;
            },
            .pid = [this](AudioObjectID object) { return process(object) ? process(object)->pid : 0; },
            .bundleID = [this](AudioObjectID object) { return process(object) ? process(object)->bundleID : ""; },
            .isOutputting = [this](AudioObjectID object) { return process(object) && process(object)->outputting; },
            .runningApplications = [this] {
                ++runningApplicationReads;
                // The list holds just the applications that have helpers in `responsible`;
                // applications added without a helper do not appear in it.
                auto running = std::make_shared<std::vector<platform::RunningApplication>>();
                for (const auto& [helper, application] : responsible) {
                    running->push_back({.pid = application.pid, .bundleID = application.bundleID});
                }
                return running;
            },
            .responsiblePID = [this](std::int32_t pid) {
                // A process without an entry is responsible for itself, so its own pid comes back.
                // With an entry for 521 that names 520, asking for 521 gives 520 and asking for
                // 520 gives 520.
                const auto found = responsible.find(pid);
                return found == responsible.end() ? pid : found->second.pid;
            },
            .createTap = [this](const std::vector<AudioObjectID>& processes, const std::string& name) {
                return makeTap(processes, name);
            },
            .createResidualTap = [this](const std::vector<AudioObjectID>& excluded, const std::string& name) {
                return makeTap(excluded, name);
            },
            .updateExclusions = [this](AudioObjectID tap, const std::vector<AudioObjectID>& excluded) {
                // The covered list is replaced as a whole while the tap keeps its number, so an
                // update adds nothing to `createdTaps`. Tests use this to tell an updated residual
                // tap from a newly made one.
                const auto found = taps.find(tap);
                if (found == taps.end()) return status::badObject;
                found->second = excluded;
                return status::ok;
            },
            .tapUID = [this](AudioObjectID tap) { return tapUID(tap); },
            .probeTap = [this](AudioObjectID tap) { return taps.contains(tap) ? status::ok : status::badObject; },
            .probeProcess = [this](AudioObjectID object, ProcessTapCleanup&) {
                return process(object) ? status::ok : status::badObject;
            },
            .session = sessionRecord(),
            .now = [this] { return now; },
            .automaticScheduling = false,
            .destroyOrphans = [this] { ++orphanSweeps; },
            .listeners = {.add = countListenerCall(), .remove = countListenerCall()},
        };
    }

    // Sessions build on one stereo output device of 512 frames; an aggregate device can only be
    // made on a tap that exists, so a session can only play a tap the pipeline really made.
    AudioSessionHardware sessionRecord() {
        // Each registration gets a fresh number and a cancel function that removes exactly that
        // number; cancelling twice does no harm. The handler is not kept, so a session is never
        // told of a change here. Both listener fields copy this lambda but share the world's
        // counter, so their numbers cannot collide.
        const auto listen = [this](AudioObjectID, std::uint32_t, PropertyListenerHandler) -> PropertyListenerCancel {
            const int listener = ++nextListener;
            sessionListeners.insert(listener);
            return [this, listener] { sessionListeners.erase(listener); };
        };
        return {
            .createAggregate = [this](const platform::AggregateDeviceDescription& description, AudioObjectID* out) {
                // Anything other than exactly one tap is refused, and the tap must be alive at
                // this moment. `out` is written only after both checks pass.
                if (description.taps.size() != 1) return status::illegalOperation;
                const bool tapExists = std::any_of(taps.begin(), taps.end(), [&description](const auto& tap) {
                    return "tap-" + std::to_string(tap.first) == description.taps.front().uid;
                });
                if (!tapExists) return status::badObject;
                *out = ++nextObject;
                // The UID is kept with the device because deviceUID has to answer for aggregates
                // as well as for the speakers.
                aggregates.emplace(*out, description.uid);
                return status::ok;
            },
            .destroyAggregate = [this](AudioObjectID device) {
                return aggregates.erase(device) == 1 ? status::ok : status::badDevice;
            },
            .createIOProc = [this](AudioObjectID device, platform::AudioDeviceIOProc, void*,
                                   platform::AudioDeviceIOProcID* out) {
                // An IOProc needs a live aggregate device, but destroying the aggregate does not
                // remove its IOProcs. A session that skips destroyIOProc therefore leaves an entry
                // behind, which expectEverythingReleased() reports.
                if (!aggregates.contains(device)) return status::badDevice;
                *out = ++nextObject;
                ioProcs.emplace(device, *out);
                return status::ok;
            },
            .start = [this](AudioObjectID device, platform::AudioDeviceIOProcID ioProc) {
                // Starting and stopping only check that this IOProc belongs to this device. No
                // playing state is kept and no audio callback is run.
                return ioProcs.contains({device, ioProc}) ? status::ok : status::badObject;
            },
            .stop = [this](AudioObjectID device, platform::AudioDeviceIOProcID ioProc) {
                return ioProcs.contains({device, ioProc}) ? status::ok : status::badObject;
            },
            .destroyIOProc = [this](AudioObjectID device, platform::AudioDeviceIOProcID ioProc) {
                return ioProcs.erase({device, ioProc}) == 1 ? status::ok : status::badObject;
            },
            .deviceUID = [this](AudioObjectID device) -> std::optional<std::string> {
                if (device == speakers) return "speakers";
                if (const auto found = aggregates.find(device); found != aggregates.end()) return found->second;
                return std::nullopt;
            },
            .bufferFrameSize = [](AudioObjectID) { return std::uint32_t(512); },
            .sampleRate = [](AudioObjectID) { return 48000.0; },
            .outputChannelCounts = [](AudioObjectID) { return std::vector<int>{2}; },
            .inputStreams = [](AudioObjectID) { return std::vector<AudioObjectID>{}; },
            .disableInputStream = [](AudioObjectID) {},
            .addStreamListener = listen,
            .addFormatListener = listen,
            .automaticScheduling = false,
        };
    }
};

// A pipeline whose hardware record, device record, listener calls and tap clean-up all run on a
// FakeAudioWorld. Its one output device is the default and, the system output being taken over,
// the master output, so the residual session and its tap exist as well.
class AudioSessionPipelineFakeHardwareTest : public ::testing::Test {
protected:
    static constexpr std::int32_t ownPID = 4242;
    static constexpr const char* ownBundleID = "org.fenwold.harlune";

    // The order matters: the device must be listed before refreshDevices() reads it, and the
    // pipeline is created last because it takes the other parts. The test's own process is
    // outputting too, yet it should get no row and appears only among the residual tap's
    // exclusions.
    AudioSessionPipelineFakeHardwareTest() {
        mixer.devices = {{.id = FakeAudioWorld::speakers, .name = "Speakers", .uid = "speakers"}};
        mixer.defaultOutput = FakeAudioWorld::speakers;
        deviceManager->refreshDevices();
        deviceManager->masterOutputDeviceIDs = std::vector<std::uint32_t>{FakeAudioWorld::speakers};
        own = world.addProcess(ownPID, ownBundleID);
        pipeline = AudioSessionPipeline::create({deviceManager, store, metadata, std::make_shared<MasterAudioParameters>(),
                                                 tapCleanup, world.record(), {.graceInterval = 120.0},
                                                 {.ownPID = ownPID, .ownBundleID = ownBundleID}},
                                                loop);
        // Both callbacks are attached before any test calls start(), so the counters include the
        // very first pass.
        pipeline->onPermissionRequired = [this] { ++permissionRequests; };
        pipeline->onSyncCompleted = [this] { ++syncsCompleted; };
    }

    ~AudioSessionPipelineFakeHardwareTest() override {
        // Stopping calls back into the record, so it happens while the world and the other members
        // still exist. Tests that have already stopped the pipeline reach stop() a second time
        // here.
        pipeline->stop();
        PendingAudioSessionCleanup::shared().abandonAll();
    }

    // A running application the workspace knows by `name`, with one process object.
    AudioObjectID addApplication(std::int32_t pid, const std::string& bundleID, const std::string& name,
                                 bool outputting = true) {
        workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name});
        return world.addProcess(pid, bundleID, outputting);
    }

    // Keeps the pipeline's own order, so comparisons check sorting as well as content: Bravo,
    // added last, is expected between Alpha and Zeta Player.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : pipeline->apps()) names.push_back(row->baseName + row->displaySuffix());
        return names;
    }

    // Returns null when no row has this key, which lets tests use it as a presence check.
    std::shared_ptr<AppAudioState> row(const std::string& key) const {
        for (const auto& row : pipeline->apps()) {
            if (row->canonicalBundleID == key) return row;
        }
        return nullptr;
    }

    // The row's binding holds a live tap of exactly `processes` and a session playing it.
    void expectSounding(const std::string& key, const std::vector<AudioObjectID>& processes) const {
        SCOPED_TRACE(key);
        const auto found = pipeline->bindings().find(key);
        ASSERT_NE(found, pipeline->bindings().end());
        const auto& binding = *found->second;
        ASSERT_TRUE(world.taps.contains(binding.tapID));
        EXPECT_EQ(world.taps.at(binding.tapID), processes);
        EXPECT_EQ(binding.sourceProcessObjectIDs, processes);
        ASSERT_TRUE(binding.session);
        EXPECT_TRUE(binding.session->isRendering());
        EXPECT_FALSE(binding.session->routing().topologyNeedsRefresh);
        EXPECT_EQ(binding.session->tap().tapID, binding.tapID);
        EXPECT_EQ(row(key)->activeOutputDeviceIDs(), std::vector<std::uint32_t>{FakeAudioWorld::speakers});
    }

    // Every tap the record made went back through the clean-up, and every aggregate device, IOProc
    // and listener the sessions made is gone.
    void expectEverythingReleased() const {
        EXPECT_TRUE(world.taps.empty());
        std::vector<AudioObjectID> created = world.createdTaps;
        std::vector<AudioObjectID> destroyed = world.destroyedTaps;
        // Taps need not be destroyed in the order they were made, so sorted copies are compared.
        std::sort(created.begin(), created.end());
        std::sort(destroyed.begin(), destroyed.end());
        EXPECT_EQ(destroyed, created) << "each tap destroyed exactly once";
        EXPECT_TRUE(tapCleanup->pending().empty());
        EXPECT_TRUE(world.aggregates.empty());
        EXPECT_TRUE(world.ioProcs.empty());
        EXPECT_TRUE(world.sessionListeners.empty());
        EXPECT_TRUE(pipeline->apps().empty());
        EXPECT_TRUE(pipeline->bindings().empty());
        EXPECT_FALSE(pipeline->residualBinding());
    }

    // Counts from the beginning of the test, not since the last pass.
    std::size_t eventCount(const std::string& code) const {
        const auto events = diagnostics.events();
        return std::size_t(std::count(events.begin(), events.end(), code));
    }

    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    // Members are destroyed in reverse order of declaration. Keeping the world above the clean-up,
    // the metadata cache and the pipeline means their callbacks never outlive it.
    FakeAudioWorld world;
    platform::Workspace workspace;
    testsupport::FakeMixerHardware mixer;
    // Shared by the preferences store and the settings store below, so it has to be declared
    // before both.
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<MixerPreferencesStore> store = std::make_shared<MixerPreferencesStore>(defaults, loop);
    std::shared_ptr<OutputDeviceManager> deviceManager =
        OutputDeviceManager::create(std::make_shared<AppSettingsStore>(defaults), mixer.record());
    std::shared_ptr<ProcessTapCleanup> tapCleanup =
        ProcessTapCleanup::create([this](AudioObjectID tap) { return world.destroyTap(tap); },
                                  [this](AudioObjectID tap) { return world.tapUID(tap); }, loop);
    // Takes its time from the world, so advance() moves the cache and the pipeline together.
    std::shared_ptr<AppMetadataCache> metadata =
        std::make_shared<AppMetadataCache>(workspace, [this] { return world.now; });
    AudioObjectID own = 0;
    std::shared_ptr<AudioSessionPipeline> pipeline;
    int permissionRequests = 0;
    int syncsCompleted = 0;
};

TEST_F(AudioSessionPipelineFakeHardwareTest, BuildsRefreshesAndStopsOnPlainOperationsAccountingForEveryTap) {
    const auto alpha = addApplication(510, "com.example.alpha", "Alpha");
    const auto zeta = addApplication(520, "com.example.zeta", "Zeta Player");
    addApplication(530, "com.example.quiet", "Quiet", false);
    const auto started = world.now;

    pipeline->start();

    ASSERT_TRUE(pipeline->isRunning());
    EXPECT_EQ(world.orphanSweeps, 1);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Zeta Player"})) << "names from the workspace";
    expectSounding("com.example.alpha", {alpha});
    expectSounding("com.example.zeta", {zeta});
    ASSERT_TRUE(pipeline->residualBinding());
    // The residual tap excludes the test's own process and those that have a row. Quiet is not
    // outputting, has no row and so is not listed.
    EXPECT_EQ(world.taps.at(pipeline->residualBinding()->tapID), (std::vector<AudioObjectID>{own, alpha, zeta}));
    EXPECT_EQ(syncsCompleted, 1);
    EXPECT_EQ(world.listenerCalls, 0);
    EXPECT_EQ(loop.pendingCount(), 0u) << "no refresh timer, no maintenance timer";

    // Ten seconds on, Alpha has gone quiet and Bravo plays.
    world.advance(10);
    world.process(alpha)->outputting = false;
    const auto bravo = addApplication(540, "com.example.bravo", "Bravo");
    pipeline->refresh();

    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Bravo", "Zeta Player"}));
    // Just the newcomer counts; the rows made by start() raise no such event.
    EXPECT_EQ(eventCount("session_added"), 1u);
    expectSounding("com.example.bravo", {bravo});
    expectSounding("com.example.alpha", {alpha});
    EXPECT_FALSE(row("com.example.alpha")->isCurrentlyOutputting());
    // Alpha was last active at the start, so its 120 seconds count from there and not from this
    // refresh ten seconds later.
    EXPECT_EQ(row("com.example.alpha")->retentionExpiry(), started + std::chrono::seconds(120));
    EXPECT_EQ(row("com.example.zeta")->lastActiveAt(), world.now);
    // Alpha, Zeta and the residual tap make three, and Bravo's makes four.
    EXPECT_EQ(world.createdTaps.size(), 4u) << "only Bravo's tap is new; the residual tap took the new list";
    EXPECT_EQ(world.taps.at(pipeline->residualBinding()->tapID),
              (std::vector<AudioObjectID>{own, alpha, zeta, bravo}));

    // The grace period runs on the record's clock, from Alpha's last activity.
    world.advance(109.9);
    pipeline->refresh();
    EXPECT_TRUE(row("com.example.alpha"));
    // Read now, because the binding that knows the tap's number is gone after the next refresh.
    const auto alphaTap = pipeline->bindings().at("com.example.alpha")->tapID;
    world.advance(0.1);
    pipeline->refresh();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Bravo", "Zeta Player"}));
    EXPECT_FALSE(pipeline->bindings().contains("com.example.alpha"));
    EXPECT_FALSE(world.taps.contains(alphaTap));
    EXPECT_EQ(eventCount("session_expired"), 1u);
    EXPECT_TRUE(store->envelope.states.contains("com.example.alpha")) << "saved when retired";
    EXPECT_EQ(world.createdTaps.size(), 4u) << "refreshes where the sounding rows did not change rebuild nothing";
    // One pass from start() and three from the refreshes at 10, 119.9 and 120 seconds.
    EXPECT_EQ(syncsCompleted, 4);

    pipeline->stop();

    EXPECT_FALSE(pipeline->isRunning());
    expectEverythingReleased();
    EXPECT_TRUE(store->envelope.states.contains("com.example.bravo"));
    EXPECT_TRUE(store->envelope.states.contains("com.example.zeta"));
    EXPECT_EQ(world.listenerCalls, 0);
}

// Where the pipeline creates a row's tap: building, adding a new group in a refresh, rebuilding a
// row whose process list changed.
enum class TapCreation { build, newGroupInRefresh, rebuildInRefresh };

// There is no default label, so a compiler that checks switches can point out a newly added
// enumerator. The text also ends up in test names and must stay distinct for each value.
const char* name(TapCreation where) {
    switch (where) {
        case TapCreation::build: return "Build";
        case TapCreation::newGroupInRefresh: return "NewGroupInRefresh";
        case TapCreation::rebuildInRefresh: return "RebuildInRefresh";
    }
    return "";
}

// GoogleTest finds this through the argument's namespace, so it has to stay beside the enum.
// Without it, a failure message would not show the readable name.
void PrintTo(TapCreation where, std::ostream* out) { *out << name(where); }

// Whatever a pass does (rows, a helper's attribution, the residual session's exclusions), it
// reads the process list once and asks once which applications run.
TEST_F(AudioSessionPipelineFakeHardwareTest, ABuildAndEachRefreshReadTheProcessesOnceAndAskWhoRunsOnce) {
    addApplication(510, "com.example.alpha", "Alpha");
    addApplication(520, "com.example.zeta", "Zeta Player");
    // The helper has no bundle ID of its own and is attributed to Zeta through its pid, so it
    // joins that row instead of making a third one.
    world.addProcess(521, "");
    world.responsible[521] = {.pid = 520, .bundleID = "com.example.zeta"};
    addApplication(530, "com.example.quiet", "Quiet", false);

    pipeline->start();
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Zeta Player"}));
    ASSERT_TRUE(pipeline->residualBinding());
    EXPECT_EQ(world.processListReads, 1);
    EXPECT_EQ(world.runningApplicationReads, 1);

    // The first round changes nothing, while the second needs a new tap and new exclusions. Both
    // must get by with a single read, so the counters are reset before each refresh.
    for (const bool newcomer : {false, true}) {
        if (newcomer) addApplication(540, "com.example.bravo", "Bravo");
        world.advance(1.5);
        world.processListReads = 0;
        world.runningApplicationReads = 0;
        pipeline->refresh();
        EXPECT_EQ(world.processListReads, 1);
        EXPECT_EQ(world.runningApplicationReads, 1);
    }
    // Shows that the second round really picked up Bravo, so its read counts cover a pass that had
    // work to do.
    EXPECT_EQ(pipeline->apps().size(), 3u);
}

class PermissionRefusedTest : public AudioSessionPipelineFakeHardwareTest,
                              public ::testing::WithParamInterface<TapCreation> {};

// '!hog' from creating a tap, wherever the pipeline creates one, takes everything down at once and
// asks for the permission once; only start() brings the rows back.
TEST_P(PermissionRefusedTest, TakesEverythingDownAndAsksForThePermissionOnce) {
    const TapCreation where = GetParam();
    addApplication(510, "com.example.alpha", "Alpha");
    addApplication(520, "com.example.zeta", "Zeta Player");

    // Taps are named by bundle ID, so this refuses Zeta's alone. In the refresh cases the refusal
    // is set only after start(), which lets the first build succeed and leaves live sessions to
    // take down.
    if (where == TapCreation::build) world.tapRefusals["com.example.zeta"] = status::permissionDenied;
    pipeline->start();
    if (where != TapCreation::build) {
        ASSERT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Zeta Player"}));
        world.advance(1.5);
        if (where == TapCreation::newGroupInRefresh) {
            addApplication(540, "com.example.bravo", "Bravo");
            world.tapRefusals["com.example.bravo"] = status::permissionDenied;
        } else {
            // A helper joins Zeta's group, so Zeta's session must be rebuilt on a new tap.
            world.addProcess(521, "");
            world.responsible[521] = {.pid = 520, .bundleID = "com.example.zeta"};
            world.tapRefusals["com.example.zeta"] = status::permissionDenied;
        }
        pipeline->refresh();
    }

    EXPECT_TRUE(pipeline->hasPermissionError());
    EXPECT_EQ(pipeline->isRunning(), where != TapCreation::build) << "a refresh leaves the pipeline running";
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_EQ(eventCount("audio_capture_permission_missing"), 1u);
    // The refresh cases still count the one pass completed by start().
    EXPECT_EQ(syncsCompleted, where == TapCreation::build ? 0 : 1) << "the interrupted pass publishes nothing";
    // A missing permission is reported for the pipeline as a whole, not as a failure of the row
    // whose tap was refused.
    EXPECT_TRUE(pipeline->failures().empty());
    // Guards the release check below against passing trivially: even in the build case some tap
    // must have been made before the refusal.
    EXPECT_GT(world.createdTaps.size(), 0u);
    expectEverythingReleased();

    // Until start(), the pipeline reads nothing and asks nothing again.
    const int reads = world.processListReads;
    world.advance(30);
    pipeline->refresh();
    EXPECT_EQ(world.processListReads, reads);
    EXPECT_EQ(permissionRequests, 1);

    // Plays the part of the permission being granted. Clearing the refusal alone brings nothing
    // back; start() has to follow.
    world.tapRefusals.clear();
    pipeline->start();
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_FALSE(pipeline->hasPermissionError());
    // Bravo's process is still there, so the restart finds three groups in that case. In the
    // rebuild case the helper belongs to Zeta, which leaves two.
    EXPECT_EQ(pipeline->apps().size(), where == TapCreation::newGroupInRefresh ? 3u : 2u);
    EXPECT_EQ(permissionRequests, 1);

    pipeline->stop();
    expectEverythingReleased();
}

// A new TapCreation value runs only once it is added to this list. The generator supplies the end
// of each test name, which GoogleTest requires to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(WhereTheTapIsCreated, PermissionRefusedTest,
                         ::testing::Values(TapCreation::build, TapCreation::newGroupInRefresh,
                                           TapCreation::rebuildInRefresh),
                         [](const ::testing::TestParamInfo<TapCreation>& info) { return name(info.param); });

}  // namespace
}  // namespace harlune
