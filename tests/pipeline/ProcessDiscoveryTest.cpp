/*
 * Checks how process objects are read, filtered and grouped into mixer sessions. Discovery takes
 * an AudioPipelineHardware record of functions and a list of object IDs, reads the running flag,
 * pid, identifier and, where needed, the responsible pid, and passes the remaining candidates on
 * to grouping. Most tests here supply the record from a table that counts reads; one uses the
 * simulated audio system with refused reads, and another keeps an attribution between two
 * discoveries. The counts matter as much as the groups, since they pin down how early a process is
 * dropped.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "audio/ProcessTapCleanup.h"
#include "pipeline/ProcessDiscovery.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
namespace {

using ResponsibleApp = ProcessAttribution::ResponsibleApp;

// One process object as a replacement pipeline record answers for it.
struct FakeProcess {
    std::int32_t pid = 0;
    std::string bundleID{};
    bool outputting = false;
    // Doubles as the source of running applications: an application runs in the fake only if some
    // process names it here.
    std::optional<ResponsibleApp> responsible{};
};

// A pipeline record of plain functions over a table of processes, counting every read per object
// (the responsible-process query counts for the asking process); the running applications are the
// responsible ones.
class FakeProcesses {
public:
    explicit FakeProcesses(std::map<std::uint32_t, FakeProcess> processes) : processes_(std::move(processes)) {}

    // The functions capture this, so the fake has to outlive the record and stay where it is.
    AudioPipelineHardware record() {
        AudioPipelineHardware hardware;
        // Walks the map, so the IDs come in ascending order; listing them does not count as a
        // read.
        hardware.processIDs = [this] {
            std::vector<std::uint32_t> ids;
            for (const auto& [id, process] : processes_) ids.push_back(id);
            return ids;
        };
        hardware.isOutputting = [this](std::uint32_t id) { return read(id).outputting; };
        hardware.pid = [this](std::uint32_t id) { return read(id).pid; };
        hardware.bundleID = [this](std::uint32_t id) { return read(id).bundleID; };
        hardware.runningApplications = [this] {
            ++runningApplicationReads;
            // A new list on each call, so two calls never return the same snapshot.
            auto running = std::make_shared<std::vector<platform::RunningApplication>>();
            for (const auto& [id, process] : processes_) {
                if (process.responsible) running->push_back({.pid = process.responsible->pid,
                                                             .bundleID = process.responsible->bundleID});
            }
            return running;
        };
        // Finds the asking process by pid, so that its count rises along with those of its
        // property reads. A process without a responsible application is answered with its own
        // pid, as is a pid not in the table.
        hardware.responsiblePID = [this](std::int32_t pid) {
            for (auto& [id, process] : processes_) {
                if (process.pid != pid) continue;
                ++reads_[id];
                return process.responsible ? process.responsible->pid : pid;
            }
            return pid;
        };
        return hardware;
    }

    std::vector<MixerSessionGroup> discover(const ProcessDiscovery& discovery) {
        const auto hardware = record();
        return discovery.discoverSessionGroups(hardware, hardware.processIDs());
    }

    // Looks before it reads, because at() throws for an object that was never read.
    int reads(std::uint32_t id) const { return reads_.contains(id) ? reads_.at(id) : 0; }
    int runningApplicationReads = 0;

private:
    // The count rises before the value is returned, so reading the same property twice shows up as
    // two reads.
    const FakeProcess& read(std::uint32_t id) {
        ++reads_[id];
        return processes_.at(id);
    }

    std::map<std::uint32_t, FakeProcess> processes_;
    std::map<std::uint32_t, int> reads_;
};

constexpr std::int32_t ownPID = 42;
const std::string ownBundleID = "org.fenwold.harlune";

// Which processes are discovered, and how many reads each cost, with and without pinned keys. The
// responsible process is asked only for a pid above 0 whose identifier no running application has.
TEST(ProcessDiscovery, KeepsPlayingAndPinnedProcessesOfOtherApplicationsWithTheReadsEachCosts) {
    // Only three applications run here, the ones named as responsible: this application,
    // "com.chat.app" and "com.pinned.app". "com.example.Player" is not among them, so object 10
    // still needs the responsible query although it has an identifier.
    const std::map<std::uint32_t, FakeProcess> processes{
        {10, {.pid = 100, .bundleID = "com.example.Player", .outputting = true}},
        {11, {.pid = 101, .bundleID = "com.example.Player.helper", .outputting = false}},
        {12, {.pid = 300, .bundleID = "com.pinned.app", .outputting = false}},
        {13, {.pid = ownPID, .bundleID = "org.fenwold.harlune", .outputting = true}},
        {14, {.pid = 43, .bundleID = "org.fenwold.harlune", .outputting = true}},
        {15, {.pid = 44, .bundleID = "", .outputting = true, .responsible = ResponsibleApp{ownPID, ownBundleID}}},
        {16, {.pid = 500, .bundleID = "", .outputting = true}},
        {17, {.pid = 501, .bundleID = "", .outputting = true, .responsible = ResponsibleApp{800, "com.chat.app"}}},
        {18, {.pid = 0, .bundleID = "com.example.Player.GPU", .outputting = true}},
        {19, {.pid = 301, .bundleID = "com.vendor.agent", .outputting = false,
              .responsible = ResponsibleApp{300, "com.pinned.app"}}},
    };
    struct Case {
        const char* what;
        std::set<std::string> pinned;
        // Expected number of reads for each object. Four means flag, pid, identifier and
        // responsible process.
        std::map<std::uint32_t, int> reads;
        std::vector<std::vector<std::uint32_t>> groups;  // process objects of each group, in order
    };
    // Object 13 stops after two reads, as its pid is this process. Object 14 needs the identifier
    // too, since only that marks it as this application. Object 15 takes all four, because it
    // belongs here only through its responsible process. Object 18 has pid 0 and 12 has a running
    // application's identifier, so neither leads to the responsible query. Object 16 ends up with
    // no identifier at all and is dropped.
    const Case cases[] = {
        {"nothing pinned: a silent process costs one read",
         {},
         {{10, 4}, {11, 1}, {12, 1}, {13, 2}, {14, 3}, {15, 4}, {16, 4}, {17, 4}, {18, 3}, {19, 1}},
         {{17}, {10, 18}}},
        {"pinned: silent processes are read in full; only the pinned application's are kept",
         {"com.pinned.app"},
         {{10, 4}, {11, 4}, {12, 3}, {13, 2}, {14, 3}, {15, 4}, {16, 4}, {17, 4}, {18, 3}, {19, 4}},
         {{17}, {10, 18}, {12, 19}}},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so the counts start at zero.
        FakeProcesses fake(processes);
        const ProcessDiscovery discovery{.ownPID = ownPID, .ownBundleID = ownBundleID, .pinnedKeys = c.pinned};
        const auto groups = fake.discover(discovery);
        std::vector<std::vector<std::uint32_t>> found;
        for (const auto& group : groups) found.push_back(group.processObjectIDs());
        EXPECT_EQ(found, c.groups) << c.what;
        for (const auto& [id, reads] : c.reads) EXPECT_EQ(fake.reads(id), reads) << c.what << ": object " << id;
        EXPECT_EQ(fake.runningApplicationReads, 1) << c.what << ": the running applications are asked once";
    }
}

TEST(ProcessDiscovery, BuildsCandidatesWithTheAttributionAndTheFlagAsRead) {
    FakeProcesses fake({
        {17, {.pid = 501, .bundleID = "", .outputting = true, .responsible = ResponsibleApp{800, "com.chat.app"}}},
        {19, {.pid = 301, .bundleID = "com.vendor.agent", .outputting = false,
              .responsible = ResponsibleApp{300, "com.pinned.app"}}},
    });
    const ProcessDiscovery discovery{.ownPID = ownPID, .ownBundleID = ownBundleID, .pinnedKeys = {"com.pinned.app"}};
    const auto groups = fake.discover(discovery);
    ASSERT_EQ(groups.size(), 2u);
    // The process has no identifier of its own, so the candidate takes over the responsible
    // application's in bundleID as well.
    EXPECT_EQ(groups[0].primaryCandidate, (MixerProcessCandidate{.processObjectID = 17,
                                                                 .bundleID = "com.chat.app",
                                                                 .pid = 501,
                                                                 .responsibleBundleID = "com.chat.app",
                                                                 .responsiblePID = 800,
                                                                 .isOutputting = true}));
    EXPECT_EQ(groups[1].bundleID, "com.pinned.app");
    // Here the process keeps its own identifier, and the group key comes from the responsible one.
    // It is silent and stays only because that key is pinned; the pin leaves isOutputting false.
    EXPECT_EQ(groups[1].primaryCandidate, (MixerProcessCandidate{.processObjectID = 19,
                                                                 .bundleID = "com.vendor.agent",
                                                                 .pid = 301,
                                                                 .responsibleBundleID = "com.pinned.app",
                                                                 .responsiblePID = 300,
                                                                 .isOutputting = false}));
}

TEST(ProcessDiscovery, NoProcessObjectsGiveNoGroups) {
    // The pinned key does not create a group by itself; there has to be a process for it.
    FakeProcesses fake({});
    const ProcessDiscovery discovery{.ownPID = ownPID, .ownBundleID = ownBundleID, .pinnedKeys = {"com.pinned.app"}};
    EXPECT_TRUE(fake.discover(discovery).empty());
}

// Reads the audio system refuses arrive as the record's neutral values: an unreadable running
// flag hides the process, an unreadable identifier with nobody responsible drops it, and an
// unreadable pid puts the process last in its group.
TEST(ProcessDiscovery, RefusedReadsOnTheAudioSystemExcludeAProcessOrSortItLast) {
    namespace selector = platform::selector;
    using platform::AudioFault;
    using platform::AudioOperation;
    platform::AudioSystem audio;
    platform::Workspace workspace;
    platform::ManualLoop loop;
    const platform::ManualWallClock clock;
    // With this application running, the helper and GPU processes count as its own and need no
    // attribution.
    workspace.addRunningApplication({.pid = 100, .bundleID = "com.example.Player"});
    const auto player = audio.addProcess({.pid = 100, .bundleID = "com.example.Player", .playing = true});
    const auto unknownPid = audio.addProcess({.pid = 101, .bundleID = "com.example.Player.helper", .playing = true});
    const auto gpu = audio.addProcess({.pid = 102, .bundleID = "com.example.Player.GPU", .playing = true});
    const auto unnamed = audio.addProcess({.pid = 300, .bundleID = "com.example.Radio", .playing = true});
    const auto unknownFlag = audio.addProcess({.pid = 400, .bundleID = "com.example.Tool", .playing = true});
    // Makes reading one property of one process fail, leaving its other properties readable. That
    // way each refusal below tests a single neutral value.
    const auto refuse = [&](platform::AudioObjectID process, std::uint32_t property) {
        audio.injectFault(AudioFault{.operation = AudioOperation::getProperty, .object = process,
                                     .selector = property, .count = std::nullopt});
    };
    refuse(unknownPid, selector::processPID);
    refuse(unnamed, selector::processBundleID);
    refuse(unknownFlag, selector::processRunningOutput);

    const auto hardware =
        AudioPipelineHardware::live(audio, workspace, loop, clock);
    const ProcessDiscovery discovery{.ownPID = ownPID, .ownBundleID = ownBundleID, .pinnedKeys = {}};
    const auto groups = discovery.discoverSessionGroups(hardware, hardware.processIDs());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.example.Player");
    // The helper's real pid, 101, would place it before the GPU process with 102. Its pid could
    // not be read, so it goes last.
    EXPECT_EQ(groups[0].processObjectIDs(), (std::vector<std::uint32_t>{player, gpu, unknownPid}));
    // Zero is the neutral value for the refused pid, the same one grouping treats as unknown.
    EXPECT_EQ(groups[0].candidates.back().pid, 0);
}

TEST(ProcessDiscovery, ThisApplicationIsThisProcessUnderItsBundleIdentifierOrTheDefaultOne) {
    // The main bundle is shared by the whole process. Both discoveries are therefore built while
    // their bundle is in place, and the replacement is withdrawn before the checks. The fixture
    // path is joined to the macro at compile time, so the macro has to be a string literal.
    platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(HARLUNE_TEST_FIXTURES "/bundle/complete"));
    const auto bundled = ProcessDiscovery::forThisApplication({"com.pinned.app"});
    platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(""));
    const auto bare = ProcessDiscovery::forThisApplication({});
    platform::BundleInfo::replaceMain(nullptr);

    // The pid is that of the test process itself; it does not come from the bundle.
    EXPECT_EQ(bundled.ownPID, std::int32_t(::getpid()));
    EXPECT_EQ(bundled.ownBundleID, "org.example.fixture");
    EXPECT_EQ(bundled.pinnedKeys, std::set<std::string>{"com.pinned.app"});
    EXPECT_EQ(bare.ownBundleID, "org.fenwold.harlune");
}

// A kept attribution serves discoveries while the workspace's snapshot of running applications
// stays the same, and is built again from the next snapshot once an application launches.
TEST(ProcessDiscovery, AKeptAttributionFollowsTheRunningApplications) {
    platform::Workspace workspace;
    AudioPipelineHardware hardware;
    hardware.processIDs = [] { return std::vector<std::uint32_t>{17}; };
    hardware.isOutputting = [](std::uint32_t) { return true; };
    hardware.pid = [](std::uint32_t) { return 501; };
    hardware.bundleID = [](std::uint32_t) { return std::string(); };
    hardware.runningApplications = [&workspace] { return workspace.runningApplications(); };
    // Names 800 for whoever asks, so whether the helper gets a row depends only on 800 being a
    // running application.
    hardware.responsiblePID = [](std::int32_t) { return 800; };
    const ProcessDiscovery discovery{.ownPID = ownPID, .ownBundleID = ownBundleID};
    // Belongs to the caller and is passed to both discoveries; the first one fills it.
    std::optional<ProcessAttribution> kept;

    // A helper without an identifier whose application is not running yet has no row.
    EXPECT_TRUE(discovery.discoverSessionGroups(hardware, hardware.processIDs(), nullptr, &kept).empty());
    // The attribution is kept even though the discovery found no group.
    ASSERT_TRUE(kept.has_value());
    // Asking the workspace again without a change yields the snapshot the attribution was built
    // from.
    EXPECT_TRUE(kept->isOf(workspace.runningApplications()));

    workspace.addRunningApplication({.pid = 800, .bundleID = "com.chat.app"});
    // The launch has produced a new snapshot, so the kept attribution no longer matches. Using it
    // further would leave 800 unknown and the helper without a row.
    EXPECT_FALSE(kept->isOf(workspace.runningApplications()));
    const auto groups = discovery.discoverSessionGroups(hardware, hardware.processIDs(), nullptr, &kept);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bundleID, "com.chat.app");
    // The second discovery has replaced the kept attribution in place, so it matches the current
    // snapshot again.
    EXPECT_TRUE(kept->isOf(workspace.runningApplications()));
}

}  // namespace
}  // namespace harlune
