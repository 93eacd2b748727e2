/*
 * Checks the install identifier, the version and build strings, and the support and diagnostics
 * folders, through the free functions that hand them out. Each identifier case starts from
 * in-memory defaults of its own, while the version cases swap the process-wide main bundle and the
 * folder case works by changing environment variables. The folder case depends on its order: the
 * diagnostics path is settled at its first use, so it has to be asked for while XDG_DATA_HOME
 * points into the test's own folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/bundle/BundleInfo.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/foundation/StandardDirectories.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/foundation/Uuid.h"
#include "services/ApplicationEnvironment.h"

using namespace harlune;
using harlune::testsupport::ScopedEnvironment;
using harlune::testsupport::TemporaryFolder;
using platform::DefaultsData;

namespace {
constexpr const char* key = "org.fenwold.harlune.installIdentifier";
}

TEST(InstallIdentifier, AValidStoredUuidIsReturnedExactlyAsStored) {
    for (const char* stored : {"123e4567-e89b-12d3-a456-426614174000", "123E4567-E89B-12D3-A456-426614174000"}) {
        platform::InMemoryUserDefaults defaults;
        defaults.set(key, stored);
        EXPECT_EQ(installIdentifier(defaults), stored);
        // The single write is the test's own set() above; an identifier normalised to upper case
        // and saved again would make it two.
        EXPECT_EQ(defaults.writeCount(), 1) << "nothing rewritten";
    }
}

TEST(InstallIdentifier, AnythingElseIsReplacedByANewUpperCaseUuidThatIsStored) {
    using Seed = std::function<void(platform::UserDefaults&)>;
    // The braced UUID has 38 characters instead of 36 and is refused like plain words, and the
    // last two seeds store values that are not strings at all.
    const Seed seeds[] = {
        [](platform::UserDefaults&) {},  // nothing stored
        [](platform::UserDefaults& d) { d.set(key, "arbitrary words"); },
        [](platform::UserDefaults& d) { d.set(key, ""); },
        [](platform::UserDefaults& d) { d.set(key, "{123e4567-e89b-12d3-a456-426614174000}"); },
        [](platform::UserDefaults& d) { d.set(key, true); },
        [](platform::UserDefaults& d) { d.set(key, DefaultsData{'4', '2'}); },
    };
    for (const auto& seed : seeds) {
        platform::InMemoryUserDefaults defaults;
        seed(defaults);
        const auto identifier = installIdentifier(defaults);
        EXPECT_TRUE(platform::Uuid::parse(identifier).has_value()) << identifier;
        // Looking for a to f is enough to prove upper case, as the other hex digits have no case.
        EXPECT_EQ(identifier.find_first_of("abcdef"), std::string::npos) << identifier;
        EXPECT_EQ(defaults.string(key), identifier);
        EXPECT_EQ(installIdentifier(defaults), identifier) << "stable once stored";
    }
}

TEST(AppVersion, ReadsTheMainBundleAtEveryCallWithFallbacks) {
    struct Case {
        const char* folder;
        const char* version;
        const char* build;
    };
    const Case cases[] = {
        {HARLUNE_TEST_FIXTURES "/bundle/complete", "1.4.2", "217"},
        {HARLUNE_TEST_FIXTURES "/bundle/wrong-types", "0.0.0", "0"},
        {HARLUNE_TEST_FIXTURES "/no-such-folder", "0.0.0", "0"},
    };
    for (const auto& c : cases) {
        // appVersion() and appBuild() take no argument, so a value kept from the first turn,
        // 1.4.2, would fail against 0.0.0 in the second.
        platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(c.folder));
        EXPECT_EQ(appVersion(), c.version) << c.folder;
        EXPECT_EQ(appBuild(), c.build) << c.folder;
    }
    // main() is dereferenced on the next line, so after nullptr it has to yield a bundle again.
    platform::BundleInfo::replaceMain(nullptr);
    EXPECT_EQ(appVersion(), platform::BundleInfo::main()->string("CFBundleShortVersionString"));
}

TEST(ApplicationSupportDirectory, IsCreatedInTheDataFolderElseInAPrivateTemporaryFolder) {
    TemporaryFolder tmp;
    const ScopedEnvironment tmpdir("TMPDIR", (tmp.path() / "tmp").string());
    std::filesystem::create_directory(tmp.path() / "tmp");
    {
        const ScopedEnvironment data("XDG_DATA_HOME", (tmp.path() / "data").string());
        EXPECT_EQ(applicationSupportDirectory(), tmp.path() / "data" / "Harlune");
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "data" / "Harlune"));

        const auto diagnostics = diagnosticsDirectory();
        EXPECT_EQ(diagnostics, tmp.path() / "data" / "Harlune" / "Diagnostics");
        EXPECT_TRUE(std::filesystem::is_directory(diagnostics));
        // Deleting the folder tells a remembered path from a repeated computation: the second call
        // gives the same path but does not bring the folder back.
        std::filesystem::remove(diagnostics);
        EXPECT_EQ(diagnosticsDirectory(), diagnostics);
        EXPECT_FALSE(std::filesystem::exists(diagnostics)) << "computed once, never again";
    }
    // The customary default for XDG_DATA_HOME lies under HOME, so both have to go before the
    // temporary folder is used.
    const ScopedEnvironment noData("XDG_DATA_HOME", std::nullopt);
    const ScopedEnvironment noHome("HOME", std::nullopt);
    const auto fallback = applicationSupportDirectory();
    EXPECT_EQ(fallback.filename(), "Harlune");
    EXPECT_EQ(fallback.parent_path(), platform::privateTemporaryDirectory());
    EXPECT_EQ(fallback.parent_path().parent_path(), tmp.path() / "tmp");
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
}
