#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/foundation/OtherUser.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/notify/NotificationCenter.h"

namespace harlune::platform {
namespace {

using namespace testsupport;
using harlune::testsupport::asOtherUser;
using harlune::testsupport::otherUser;
using harlune::testsupport::OtherUserStep;
namespace fs = std::filesystem;

class SimulatedDriverTest : public ::testing::Test {
protected:
    SimulatedDriverTest() {
        audio.addDevice({.uid = "speakers", .name = "Speakers"});
        listener.listen(audio, systemObject, globalAddress(selector::devices));
    }

    void installDriver() {
        fs::create_directories(plugIns / "Harlune.driver" / "Contents");
        std::ofstream(plugIns / "Harlune.driver" / "Contents" / "Info.plist") << "<plist/>";
    }
    bool published() { return audio.deviceID(SimulatedDriver::deviceUID).has_value(); }
    // How many device-list notifications the last step produced.
    std::size_t listChanges() {
        audio.deliverNotifications();
        return listener.taken().size();
    }

    harlune::testsupport::TemporaryFolder folder;
    const fs::path plugIns = folder.path();
    NotificationCenter notifications;
    AudioSystem audio{AudioClockMode::manual, &notifications};
    RecordingListener listener;
};

TEST_F(SimulatedDriverTest, PublishesItsDeviceWhileLoadedAndActivated) {
    audio.setPlugInFolder(plugIns);
    EXPECT_FALSE(audio.isDriverLoaded());
    notifications.post(SimulatedDriver::activateNotification);
    EXPECT_FALSE(published()) << "no bundle, no driver";

    installDriver();
    audio.setPlugInFolder(plugIns);
    ASSERT_TRUE(published());
    EXPECT_EQ(listChanges(), 1u);
    const auto device = *audio.device(SimulatedDriver::deviceUID);
    EXPECT_EQ(device.outputStreams, std::vector<std::uint32_t>{2});
    EXPECT_EQ(device.volumeControl, VolumeControl::main);
    EXPECT_TRUE(device.hasMute);

    notifications.post(SimulatedDriver::deactivateNotification);
    EXPECT_FALSE(published());
    EXPECT_EQ(listChanges(), 1u);
    notifications.post(SimulatedDriver::deactivateNotification);
    EXPECT_EQ(listChanges(), 0u) << "withdrawing twice changes nothing";
    notifications.post(SimulatedDriver::activateNotification);
    EXPECT_TRUE(published());
    EXPECT_EQ(listChanges(), 1u);
}

TEST_F(SimulatedDriverTest, AnAggregateOnTheDeviceRegainsItWhenItIsPublishedAgain) {
    installDriver();
    audio.setPlugInFolder(plugIns);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(audio.createAggregateDevice({.uid = "org.fenwold.harlune.aggregate.3",
                                           .subDevices = {{SimulatedDriver::deviceUID, false}},
                                           .mainSubDevice = SimulatedDriver::deviceUID},
                                          &aggregate),
              status::ok);
    const auto outputs = [&] { return audio.device("org.fenwold.harlune.aggregate.3")->outputStreams; };
    EXPECT_EQ(outputs(), std::vector<std::uint32_t>{2});

    notifications.post(SimulatedDriver::deactivateNotification);
    EXPECT_TRUE(outputs().empty());
    notifications.post(SimulatedDriver::activateNotification);
    EXPECT_EQ(outputs(), std::vector<std::uint32_t>{2});
}

TEST_F(SimulatedDriverTest, TheFolderIsScannedAgainAtEveryRestart) {
    audio.setPlugInFolder(plugIns);
    installDriver();
    EXPECT_FALSE(published()) << "a bundle installed later waits for the restart";
    audio.restartService();
    EXPECT_TRUE(published());

    // The withdrawn device comes back after a restart: the driver is loaded afresh.
    notifications.post(SimulatedDriver::deactivateNotification);
    audio.restartService();
    EXPECT_TRUE(published());

    // A bundle without its Info.plist is not a driver.
    fs::remove(plugIns / "Harlune.driver" / "Contents" / "Info.plist");
    audio.restartService();
    EXPECT_FALSE(published());
    EXPECT_FALSE(audio.isDriverLoaded());
    EXPECT_EQ(audio.defaultOutputUID(), "speakers");
}

// The plug-in folder may hold anything at the Info.plist's place: the scan neither waits on a
// named pipe nor reads a device or a huge file, and loads no driver from them.
TEST_F(SimulatedDriverTest, AnInfoPlistThatIsNoRegularFileWithinTheLimitLoadsNothing) {
    const fs::path plist = plugIns / "Harlune.driver" / "Contents" / "Info.plist";
    const std::vector<std::pair<const char*, std::function<void()>>> rows{
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0); }},
        {"a link to a device that never ends", [&] { fs::create_symlink("/dev/zero", plist); }},
        {"a folder", [&] { fs::create_directory(plist); }},
        {"a file over 8 MiB",
         [&] {
             std::ofstream{plist} << "<plist/>";
             fs::resize_file(plist, (8 << 20) + 1);
         }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        fs::remove_all(plugIns / "Harlune.driver");
        fs::create_directories(plist.parent_path());
        plant();
        audio.setPlugInFolder(plugIns);
        audio.restartService();
        EXPECT_FALSE(audio.isDriverLoaded());
        EXPECT_FALSE(published());
    }
    fs::remove_all(plugIns / "Harlune.driver");
    installDriver();
    audio.restartService();
    EXPECT_TRUE(published()) << "a regular file loads it";
}

// The user's plug-in folder in a shared sticky folder (as /tmp, which cleaners empty) is removed,
// and another user makes it again with a driver of theirs: the restart judges the folder again
// before it scans, loads nothing from theirs and says why, once however often it scans.
TEST_F(SimulatedDriverTest, ARestartScansNoFolderAnotherUserMadeInTheUsersPlace) {
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    const fs::path own = harlune::testsupport::sharedStickyFolder(folder.path()) / "plugins";
    const fs::path contents = own / "Harlune.driver" / "Contents";
    fs::create_directories(contents);
    std::ofstream(contents / "Info.plist") << "<plist/>";
    std::vector<std::string> said;
    audio.setPlugInFolder(PlugInFolder(own, [&](const std::string& why) { said.push_back(why); }));
    ASSERT_TRUE(published()) << "the user's own driver";

    fs::remove_all(own);
    ASSERT_TRUE(asOtherUser({OtherUserStep::makeFolder(own), OtherUserStep::makeFolder(contents.parent_path()),
                             OtherUserStep::makeFolder(contents), OtherUserStep::writeFile(contents / "Info.plist", "<plist/>")}));
    audio.restartService();
    audio.restartService();
    EXPECT_FALSE(audio.isDriverLoaded());
    EXPECT_FALSE(published());
    EXPECT_EQ(said, std::vector<std::string>{own.string() + " belongs to user " + std::to_string(otherUser)});
}

// A link at any of the bundle's entries in the user's own folder, wherever it leads, loads
// nothing: no scan follows it, and why is said once however often the folder is scanned.
TEST_F(SimulatedDriverTest, ALinkInTheBundleLoadsNothing) {
    const fs::path elsewhere = folder.path() / "elsewhere";
    const fs::path bundle = plugIns / "Harlune.driver";
    fs::create_directories(elsewhere / "Harlune.driver" / "Contents");
    std::ofstream(elsewhere / "Harlune.driver" / "Contents" / "Info.plist") << "<plist/>";
    for (const fs::path& linked : {bundle, bundle / "Contents", bundle / "Contents" / "Info.plist"}) {
        SCOPED_TRACE(linked);
        fs::remove_all(bundle);
        installDriver();
        fs::remove_all(linked);
        fs::create_symlink(elsewhere / fs::relative(linked, plugIns), linked);
        std::vector<std::string> said;
        audio.setPlugInFolder(PlugInFolder(plugIns, {}, [&](const std::string& why) { said.push_back(why); }));
        audio.restartService();
        EXPECT_FALSE(audio.isDriverLoaded());
        EXPECT_FALSE(published());
        EXPECT_EQ(said, std::vector<std::string>{linked.string() + " is a link, not followed"});
    }
}

}  // namespace
}  // namespace harlune::platform
