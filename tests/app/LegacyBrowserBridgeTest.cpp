/*
 * Runs LegacyBrowserBridge::remove on real files in a temporary folder and on in-memory defaults,
 * then checks what is gone and what stays. The fixture nests the diagnostics folder in the
 * application folder and that one in the data folder; a test adds files or links, calls remove and
 * looks at the disk. A test may change the shared folders between calls, since the next test gets
 * a fresh fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/LegacyBrowserBridge.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune;
using namespace harlune::app;
namespace fs = std::filesystem;

namespace {

class LegacyBrowserBridgeTest : public ::testing::Test {
protected:
    LegacyBrowserBridgeTest() {
        fs::create_directories(folders.diagnosticsFolder);
        fs::create_directories(*folders.applicationSupport);
    }

    // The parent folders come first, since an output stream creates a file but no folders. Only
    // the file's existence is checked, so its text is arbitrary.
    void write(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "left behind";
    }

    // Must stay declared before folders: members are initialised in declaration order, and the
    // paths below are built from root.path().
    harlune::testsupport::TemporaryFolder root;
    LegacyBrowserBridge::Folders folders{root.path() / "data/Harlune", root.path() / "data/Harlune/Diagnostics",
                                         root.path() / "data"};
    platform::InMemoryUserDefaults defaults;
};

const char* const hostFile = "org.fenwold.harlune.browser_bridge.json";

TEST_F(LegacyBrowserBridgeTest, EveryLeftoverGoesAndEverythingElseStays) {
    defaults.set(LegacyBrowserBridge::accessTokenKey, std::string("token"));
    defaults.set("org.fenwold.harlune.appSettings", std::string("kept"));
    const fs::path data = *folders.applicationSupport;
    const std::vector<fs::path> leftovers{
        folders.applicationFolder / "browser-bridge.json",
        folders.diagnosticsFolder / "browser-host.log",
        folders.diagnosticsFolder / "browser-host.log.1",
        data / "Google/Chrome/NativeMessagingHosts" / hostFile,
        data / "Microsoft Edge/NativeMessagingHosts" / hostFile,
        data / "Mozilla/NativeMessagingHosts" / hostFile,
    };
    for (const auto& path : leftovers) write(path);
    write(folders.applicationFolder / "BrowserExtensions/chrome/manifest.json");
    // Near misses, such as browser-host.log.2 beside the removed .log.1, or the host file's name
    // with .bak after it. A removal by prefix, or of a whole NativeMessagingHosts folder, would
    // take them.
    const std::vector<fs::path> kept{
        folders.diagnosticsFolder / "harlune.log",
        folders.diagnosticsFolder / "browser-host.log.2",
        data / "Google/Chrome/NativeMessagingHosts/com.example.other.json",
        data / "Mozilla/NativeMessagingHosts" / (std::string(hostFile) + ".bak"),
    };
    for (const auto& path : kept) write(path);

    LegacyBrowserBridge::remove(defaults, folders);

    EXPECT_FALSE(defaults.value(LegacyBrowserBridge::accessTokenKey));
    EXPECT_TRUE(defaults.value("org.fenwold.harlune.appSettings"));
    // symlink_status looks at the path itself, so a dangling link would count as still there;
    // exists alone follows links and would report it gone.
    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    EXPECT_FALSE(fs::exists(folders.applicationFolder / "BrowserExtensions"));
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;

    LegacyBrowserBridge::remove(defaults, folders);  // nothing left: nothing happens
}

TEST_F(LegacyBrowserBridgeTest, LinksAreRemovedThemselvesAndNeverFollowed) {
    const fs::path outside = root.path() / "outside";
    write(outside / "precious.txt");
    // Bears the very name that is removed from a browser's folder, so a removal that went through
    // the Chrome link below would delete it.
    write(outside / hostFile);
    // The leftover folder is a link to a folder of the user's; a browser folder on the way is a link.
    fs::create_directory_symlink(outside, folders.applicationFolder / "BrowserExtensions");
    // Creating a link makes no parent folders, so they must exist first.
    fs::create_directories(*folders.applicationSupport / "Google/Chrome");
    fs::create_directory_symlink(outside, *folders.applicationSupport / "Google/Chrome/NativeMessagingHosts");
    fs::create_symlink(outside / "precious.txt", folders.diagnosticsFolder / "browser-host.log");

    LegacyBrowserBridge::remove(defaults, folders);

    EXPECT_FALSE(fs::exists(fs::symlink_status(folders.applicationFolder / "BrowserExtensions")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folders.diagnosticsFolder / "browser-host.log")));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_TRUE(fs::exists(outside / hostFile)) << "reached only through a link on the way";
}

TEST_F(LegacyBrowserBridgeTest, WithoutAnApplicationDataFolderOnlyTheApplicationsOwnLeftoversGo) {
    write(folders.diagnosticsFolder / "browser-host.log");
    folders.applicationSupport.reset();
    LegacyBrowserBridge::remove(defaults, folders);
    EXPECT_FALSE(fs::exists(folders.diagnosticsFolder / "browser-host.log"));

    // Written again because the call above deleted it. This round has a path that is set but does
    // not exist, and remove must not create it.
    write(folders.diagnosticsFolder / "browser-host.log");
    folders.applicationSupport = root.path() / "missing";
    LegacyBrowserBridge::remove(defaults, folders);
    EXPECT_FALSE(fs::exists(folders.diagnosticsFolder / "browser-host.log"));
    EXPECT_FALSE(fs::exists(root.path() / "missing"));
}

}  // namespace
