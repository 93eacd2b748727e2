/*
 * Checks how an application's name and icon are found and how long the answer is kept. The fixture
 * fills a workspace with running and installed applications, each shaped to reach a different
 * fallback, and gives the cache a clock that moves only when a test assigns it. The first tests
 * call the resolution directly; the later ones go through the caching call. Those rename an
 * application after it was cached, so the name that comes back tells whether the entry was reused
 * or resolved again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/AppMetadataCache.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
namespace {

using platform::ApplicationIcon;
using platform::WallTime;

// Without an icon argument the expected entry has none, and the comparison then requires that the
// resolved entry has none either.
AppMetadataEntry named(std::string name, std::optional<AppIcon> icon = std::nullopt) { return {std::move(name), icon}; }
AppIcon appIcon(std::string reference) { return ApplicationIcon{std::move(reference)}; }

// A workspace with running and installed applications; the cache's clock is set by the test.
class AppMetadataCacheTest : public ::testing::Test {
protected:
    // Two applications share one identifier, to show which of them is taken. Quiet is running
    // without a name or icon but is also installed with an icon, while Bare has neither and is not
    // installed. PowerChime runs under a name that must not appear.
    AppMetadataCacheTest() {
        workspace.addRunningApplication({.pid = 100, .bundleID = "com.example.Player", .name = "Player",
                                         .icon = ApplicationIcon{"player-running.png"}});
        workspace.addRunningApplication({.pid = 101, .bundleID = "com.example.Player", .name = "Second Player"});
        workspace.addRunningApplication({.pid = 200, .bundleID = "com.example.Quiet", .bundlePath = "/Apps/Quiet.app"});
        workspace.addRunningApplication({.pid = 300, .bundleID = "com.example.Bare"});
        workspace.addRunningApplication({.pid = 400, .bundleID = "com.example.Host", .name = "Host"});
        workspace.addRunningApplication({.pid = 500, .bundleID = "com.apple.PowerChime", .name = "Not Used"});
        workspace.addInstalledApplication({.bundleID = "com.example.Quiet", .bundlePath = "/Apps/Quiet.app",
                                           .icon = ApplicationIcon{"quiet.icns"}});
        install("com.example.Localized", {{"CFBundleDisplayName", "Display"}, {"CFBundleName", "Name"}},
                {{"CFBundleDisplayName", "Localised Display"}});
        // The localised display name is a number here, so it has to be passed over for the plain
        // display name.
        install("com.example.Display", {{"CFBundleDisplayName", "Display"}, {"CFBundleName", "Name"}},
                {{"CFBundleDisplayName", 7}});
        // The display name is a boolean, which leaves the bundle name. In the next entry the
        // bundle name is a number too, which leaves the identifier's last part.
        install("com.example.Named", {{"CFBundleDisplayName", true}, {"CFBundleName", "Name"}}, {});
        install("com.example.Untitled", {{"CFBundleName", 3}}, {});
    }

    // An empty brace pair passed as JSON arrives as null, so the localised info is turned into an
    // empty object before it is stored.
    void install(const std::string& bundleID, nlohmann::json info, nlohmann::json localized) {
        workspace.addInstalledApplication({.bundleID = bundleID,
                                           .bundlePath = "/Apps/" + bundleID,
                                           .info = std::move(info),
                                           .localizedInfo = localized.is_null() ? nlohmann::json::object() : localized,
                                           .icon = ApplicationIcon{bundleID + ".icns"}});
    }

    platform::Workspace workspace;
    WallTime now{};
    // The clock reads the member now at each call, so assigning now moves the cache's time. The
    // members it uses are declared before it.
    AppMetadataCache cache{workspace, [this] { return now; }};
};

TEST_F(AppMetadataCacheTest, ResolvesBuiltInsThenRunningThenInstalledApplicationsThenTheLastPart) {
    struct Case {
        std::string bundleID;
        std::int32_t pid;
        AppMetadataEntry expected;
    };
    // The order of the fallbacks is what counts. A pid of 0 matches no application here, so those
    // cases rest on the identifier alone; pid 999 belongs to nobody and gives the same result as
    // 0.
    const Case cases[] = {
        // Built-ins win without looking for an application, even one running under that identifier.
        {"com.apple.PowerChime", 500, named("Power Chime", AppSymbolIcon{"bolt.fill", "Power Chime"})},
        {"systemsoundserverd", 0, named("System Sounds", AppSymbolIcon{"bell.fill", "System Sounds"})},
        {"com.apple.speech.synthesis.SpeechSynthesisServer", 0,
         named("Spoken Content", AppSymbolIcon{"waveform.and.mic", "Spoken Content"})},
        // Running: the first with the identifier, whatever the pid.
        {"com.example.Player", 101, named("Player", appIcon("player-running.png"))},
        // Running without a name or an icon of its own: the last part, the icon of its bundle's file.
        {"com.example.Quiet", 0, named("Quiet", appIcon("quiet.icns"))},
        {"com.example.Bare", 0, named("Bare")},
        // Nothing runs under the identifier: the application with the pid.
        {"com.example.Host.plugin-service", 400, named("Host")},
        {"", 400, named("Host")},
        // Installed: localised display name, display name, bundle name (strings only), else the last part.
        {"com.example.Localized", 0, named("Localised Display", appIcon("com.example.Localized.icns"))},
        {"com.example.Display", 0, named("Display", appIcon("com.example.Display.icns"))},
        {"com.example.Named", 0, named("Name", appIcon("com.example.Named.icns"))},
        {"com.example.Untitled", 0, named("Untitled", appIcon("com.example.Untitled.icns"))},
        // Nothing found.
        {"com.example.tool", 0, named("tool")},
        {"com.example.tool", 999, named("tool")},
    };
    for (const auto& c : cases) EXPECT_EQ(cache.resolveMetadata(c.bundleID, c.pid), c.expected) << c.bundleID;
}

TEST_F(AppMetadataCacheTest, EveryBuiltInSymbolIsOneThePanelDraws) {
    // Looks for the symbol files in the resource folder, relative to the fixtures, so a built-in
    // whose symbol has no SVG file there fails here.
    const std::filesystem::path symbols = std::filesystem::path(HARLUNE_TEST_FIXTURES) / "../../resources/ui/symbols";
    for (const char* bundleID :
         {"systemsoundserverd", "com.apple.speech.synthesis.SpeechSynthesisServer", "com.apple.PowerChime"}) {
        const auto icon = cache.resolveMetadata(bundleID, 0).icon;
        // A fatal assertion, because the next line reads the icon as a symbol and would throw on
        // an empty or different one.
        ASSERT_TRUE(icon && std::holds_alternative<AppSymbolIcon>(*icon)) << bundleID;
        const auto& name = std::get<AppSymbolIcon>(*icon).symbolName;
        EXPECT_TRUE(std::filesystem::exists(symbols / (name + ".svg"))) << name;
    }
}

TEST_F(AppMetadataCacheTest, AnEntryIsFreshForLessThanAnHour) {
    const WallTime start = now;
    EXPECT_EQ(cache.metadata("com.example.Host", 0).baseName, "Host");
    // Adding the same pid again replaces the application, so a fresh resolution now gives the new
    // name.
    workspace.addRunningApplication({.pid = 400, .bundleID = "com.example.Host", .name = "Renamed Host"});

    // The limit is exclusive: at 3599.9 s the entry is still used, at 3600 s it is not.
    now = start + std::chrono::milliseconds(3'599'900);
    EXPECT_EQ(cache.metadata("com.example.Host", 0).baseName, "Host") << "3599.9 s: still the cached entry";
    now = start + std::chrono::seconds(3600);
    EXPECT_EQ(cache.metadata("com.example.Host", 0).baseName, "Renamed Host") << "3600 s: resolved again";
    workspace.addRunningApplication({.pid = 400, .bundleID = "com.example.Host", .name = "Third Name"});
    // 3601 s after the start, but only 1 s after the entry was resolved again, so the third name
    // must not show yet.
    now = start + std::chrono::seconds(3601);
    EXPECT_EQ(cache.metadata("com.example.Host", 0).baseName, "Renamed Host") << "freshness counts from the new resolution";
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(AppMetadataCacheTest, EvictsFirstInFirstOutByFirstInsertionNotByLastUse) {
    const WallTime start = now;
    cache.metadata("com.example.Host", 400);
    // Makes the Host entry exactly an hour old, so that asking for it again resolves it anew. If
    // that moved it to the back of the queue, Player would be evicted first and the checks at the
    // end would fail.
    now = start + std::chrono::seconds(3600);
    cache.metadata("com.example.Player", 100);
    cache.metadata("com.example.Host", 400);  // stale, resolved again: it keeps its first place
    // Host and Player plus app0 to app125 make 128 entries, which is the capacity, so nothing has
    // been evicted yet.
    for (int i = 0; i < 126; ++i) cache.metadata("com.example.app" + std::to_string(i), 0);
    EXPECT_EQ(cache.size(), 128u);

    // Renamed after being cached: an old name below means the entry was kept, a new one that it
    // was evicted and resolved again. With pid 101 removed, the renamed application is the only
    // one left with the Player identifier.
    workspace.addRunningApplication({.pid = 400, .bundleID = "com.example.Host", .name = "Renamed Host"});
    workspace.addRunningApplication({.pid = 100, .bundleID = "com.example.Player", .name = "Renamed Player"});
    workspace.removeRunningApplication(101);
    EXPECT_EQ(cache.metadata("com.example.Host", 400).baseName, "Host") << "still cached at 128 entries";

    cache.metadata("com.example.app126", 0);  // the 129th identifier
    EXPECT_EQ(cache.size(), 128u);
    // Player has to be checked before Host. Asking for the evicted Host inserts it again, and that
    // pushes out the oldest entry, which by then is Player.
    EXPECT_EQ(cache.metadata("com.example.Player", 100).baseName, "Player") << "the second one inserted stays";
    EXPECT_EQ(cache.metadata("com.example.Host", 400).baseName, "Renamed Host") << "the first one inserted went";
}

}  // namespace
}  // namespace harlune
