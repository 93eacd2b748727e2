/*
 * Tests the watch that looks for a request file from the main loop, here a ManualLoop, so that
 * time passes only when a test advances it. A test touches the file, advances the loop so that the
 * watch looks, then counts restarts through a listener on the audio system's restart notification.
 * Each count covers only what came since the one before.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/coreaudio/AudioSystemSupport.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

using namespace testsupport;
using namespace harlune::testsupport;
namespace fs = std::filesystem;

class RestartRequestWatchTest : public ::testing::Test {
protected:
    RestartRequestWatchTest() { listener.listen(audio, systemObject, globalAddress(selector::serviceRestarted)); }

    // How many restarts the audio system made since the last look.
    std::size_t restarts() {
        // Notifications wait in the audio system until delivered, so this must come before the
        // listener's record is taken.
        audio.deliverNotifications();
        return listener.taken().size();
    }
    // A touch as the scripts make it; `seconds` sets a distinct modification time, so that two
    // touches within one tick of the file system's clock still differ.
    void touch(long seconds) {
        // Writing the file sets its modification time to now, so the chosen time has to be set
        // afterwards.
        writeFile(request, "");
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, request.c_str(), times, 0);
    }

    // Declared before `request`, whose initializer reads this folder's path.
    TemporaryFolder folder;
    const fs::path request = RestartRequestWatch::requestFile(folder.path());
    ManualLoop loop;
    AudioSystem audio;
    RecordingListener listener;
};

TEST_F(RestartRequestWatchTest, EachTouchOfTheRequestFileRestartsOnce) {
    EXPECT_EQ(request, folder.path() / ".restart-request");
    RestartRequestWatch watch(audio, loop, request);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(restarts(), 0u) << "no file, no request";

    touch(1000);
    loop.advance(RestartRequestWatch::interval);
    EXPECT_EQ(restarts(), 1u);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(restarts(), 0u) << "one touch is one request";

    touch(2000);
    loop.advance(RestartRequestWatch::interval);
    EXPECT_EQ(restarts(), 1u);

    fs::remove(request);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(restarts(), 0u) << "removing the file asks nothing";
    // The same modification time as before the removal, so a watch that only compared times,
    // without noting that the file had gone, would miss this request.
    touch(2000);
    loop.advance(RestartRequestWatch::interval);
    EXPECT_EQ(restarts(), 1u) << "a file made again asks again";
}

TEST_F(RestartRequestWatchTest, ARequestFromBeforeTheWatchAsksNothing) {
    touch(1000);
    {
        RestartRequestWatch watch(audio, loop, request);
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(restarts(), 0u);
    }
    touch(2000);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(restarts(), 0u) << "a watch that is gone watches nothing";
    // A look still queued here would run for a watch already destroyed.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// The restart is how a driver that was just installed gets loaded.
TEST_F(RestartRequestWatchTest, ARestartLoadsADriverPlacedSince) {
    audio.setPlugInFolder(folder.path());
    RestartRequestWatch watch(audio, loop, request);
    fs::create_directories(folder.path() / "Harlune.driver" / "Contents");
    writeFile(folder.path() / "Harlune.driver" / "Contents" / "Info.plist", "<plist/>");
    // Placing the driver must load nothing by itself, or the last check would pass without a
    // restart.
    EXPECT_FALSE(audio.isDriverLoaded());
    touch(1000);
    loop.advance(RestartRequestWatch::interval);
    EXPECT_TRUE(audio.isDriverLoaded());
}

}  // namespace
}  // namespace harlune::platform
