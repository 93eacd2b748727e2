/*
 * Checks how the state of the audio driver is worked out from two bundles on disk: versions are
 * compared, read out of an Info.plist and combined into one of four statuses. The fixture gives
 * each test a fresh temporary folder, and its helpers write small bundles there whose paths go to
 * bundleVersion and currentStatus. Later tests replace the plain paths by the simulated audio
 * system's plug-in folder, the main bundle's resources and a PlugInFolder that judges who may
 * write to it. The main bundle is state shared by the whole process, so the fixture resets it at
 * the end.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mixer/AudioDriverStatusCheck.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/foundation/NestedPropertyLists.h"
#include "platform/foundation/PropertyList.h"

namespace harlune {
namespace {

namespace fs = std::filesystem;
using AudioDriverInstaller::bundleVersion;
using AudioDriverInstaller::compareVersions;
using AudioDriverInstaller::currentStatus;

// The entry is spliced in as raw XML, without escaping, so a caller can give the version any type
// or, with an empty string, leave the key out of an otherwise well-formed list.
std::string xmlInfo(const std::string& versionEntry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>org.fenwold.harlune.driver</string>" +
           versionEntry + "</dict></plist>\n";
}

// The string node belongs to the dictionary once it is set there, so freeing the root frees both.
// The serialized bytes are a separate allocation and are freed on their own, after they have been
// copied.
std::string binaryInfo(const char* version) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleVersion", plist_new_string(version));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The length has to be passed on: a binary property list contains zero bytes, and a string
    // built from the pointer alone would end at the first of them.
    std::string binary(bytes, length);
    std::free(bytes);
    plist_free(root);
    return binary;
}

class AudioDriverStatusCheckTest : public ::testing::Test {
protected:
    AudioDriverStatusCheckTest() {
        // Process IDs are used again, so a run that ended without its destructor may have left a
        // folder of this name; its bundles must not be found by this test.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~AudioDriverStatusCheckTest() override {
        // A replaced main bundle would outlive the fixture and point the next test at a folder
        // deleted just below.
        platform::BundleInfo::replaceMain(nullptr);
        fs::remove_all(folder);
    }

    // A bundle whose "Contents/Info.plist" holds `info`.
    fs::path bundle(const std::string& name, const std::string& info) {
        // The name becomes a parent folder and the bundle itself is called Harlune.driver each
        // time. Several bundles can so exist side by side, and the parent of a returned path can
        // serve as a plug-in folder.
        const auto path = folder / name / "Harlune.driver";
        fs::create_directories(path / "Contents");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the path is returned. Binary mode keeps the bytes of a binary
        // list as they are.
        std::ofstream(path / "Contents" / "Info.plist", std::ios::binary) << info;
        return path;
    }
    fs::path versioned(const std::string& name, const char* version) {
        return bundle(name, xmlInfo(std::string("<key>CFBundleVersion</key><string>") + version + "</string>"));
    }

    // Declared last but ready in the constructor's body, since member initializers run before it.
    // The process ID keeps test processes that run at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("harlune-driver-status-" + std::to_string(::getpid()));
};

TEST(AudioDriverVersions, CompareNumericRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering order;
    };
    // Digit runs count as numbers and the text between them as text: "1.2" is below "1.10" because
    // 2 < 10, and "1.01" equals "1.1" because leading zeros add nothing. When one version is the
    // beginning of the other, the longer one is greater, so "1.0" is below "1.0.0" and the empty
    // string is below "1".
    const Case cases[] = {
        {"1.2", "1.10", std::strong_ordering::less},
        {"1.10", "1.9", std::strong_ordering::greater},
        {"1.0", "1.0", std::strong_ordering::equal},
        {"1.0", "1.0.0", std::strong_ordering::less},
        {"1.0.0", "1.0", std::strong_ordering::greater},
        {"1.01", "1.1", std::strong_ordering::equal},
        {"007", "7", std::strong_ordering::equal},
        {"2", "10", std::strong_ordering::less},
        {"1.0b2", "1.0b10", std::strong_ordering::less},
        {"1.0a", "1.0b", std::strong_ordering::less},
        {"99999999999999999999999", "100000000000000000000000", std::strong_ordering::less},  // beyond 64 bits
        {"", "1", std::strong_ordering::less},
        {"", "", std::strong_ordering::equal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // For an ordering x, x <=> 0 is x itself and 0 <=> x is its reverse. With "1.2" and "1.10"
        // the first call gives less, so the swapped call must give greater; equal has to stay
        // equal.
        EXPECT_EQ(compareVersions(c.b, c.a), 0 <=> (compareVersions(c.a, c.b) <=> 0)) << "antisymmetric";
    }
}

TEST_F(AudioDriverStatusCheckTest, VersionFromEitherPropertyListFormat) {
    EXPECT_EQ(bundleVersion(versioned("xml", "1.4")), "1.4");
    EXPECT_EQ(bundleVersion(bundle("binary", binaryInfo("2.0.1"))), "2.0.1");
    // The key is present but holds an integer, and only a string is taken as a version. Here and
    // in the cases below the failure is reported as an empty optional, not as an exception.
    EXPECT_EQ(bundleVersion(bundle("number", xmlInfo("<key>CFBundleVersion</key><integer>3</integer>"))), std::nullopt);
    EXPECT_EQ(bundleVersion(bundle("missing-key", xmlInfo(""))), std::nullopt);
    EXPECT_EQ(bundleVersion(bundle("array", "<plist version=\"1.0\"><array><string>1.0</string></array></plist>")),
              std::nullopt);
    EXPECT_EQ(bundleVersion(bundle("garbage", "not a property list")), std::nullopt);
    EXPECT_EQ(bundleVersion(bundle("empty", "")), std::nullopt);
    EXPECT_EQ(bundleVersion(folder / "nowhere" / "Harlune.driver"), std::nullopt);
    fs::create_directories(folder / "no-contents" / "Harlune.driver");
    // The bundle folder exists here but has no Contents, unlike the case before the last one,
    // where the whole path is absent.
    EXPECT_EQ(bundleVersion(folder / "no-contents" / "Harlune.driver"), std::nullopt);
}

// A deeply nested Info.plist, binary or XML, crashed the check. Now it has no version, and the
// same list at the nesting limit still has one.
TEST_F(AudioDriverStatusCheckTest, ADeeplyNestedInfoPlistHasNoVersion) {
    const auto atLimit = std::uint32_t(platform::PropertyListLimits::maxDepth - 1);
    EXPECT_EQ(bundleVersion(bundle("binary-at-limit", testsupport::nestedBinaryInfo(atLimit))), "1.0");
    EXPECT_EQ(bundleVersion(bundle("xml-at-limit", testsupport::nestedXmlInfo(atLimit))), "1.0");
    const auto binary = bundle("binary-deep", testsupport::nestedBinaryInfo(100000));
    const auto xml = bundle("xml-deep", testsupport::nestedXmlInfo(180000, false));
    EXPECT_EQ(bundleVersion(binary), std::nullopt);
    EXPECT_EQ(bundleVersion(xml), std::nullopt);
    // The same unreadable list means different things on the two sides: as the installed copy it
    // counts as no driver, as the resource copy it leaves the status unavailable although a
    // readable 1.0 is installed.
    EXPECT_EQ(currentStatus(versioned("resources", "1.0"), binary), AudioDriverStatus::notInstalled());
    EXPECT_EQ(currentStatus(xml, versioned("hal", "1.0")), AudioDriverStatus::unavailable());
}

// An Info.plist of 4 or 8 MiB of character references took libplist minutes to read; it has no
// version, found before libplist is given it.
TEST_F(AudioDriverStatusCheckTest, AnInfoPlistOfReferencesHasNoVersion) {
    // The first size is below maxBytes, so the list has to be refused for its content and not for
    // its length; the second tries the size limit itself.
    for (const std::size_t size : {std::size_t(4) << 20, platform::PropertyListLimits::maxBytes}) {
        const auto info = testsupport::referenceFilledInfo(size);
        EXPECT_FALSE(platform::isWithinPropertyListLimits(info));
        EXPECT_EQ(bundleVersion(bundle("references-" + std::to_string(size), info)), std::nullopt);
    }
}

TEST_F(AudioDriverStatusCheckTest, TheFourStatusesFromTheTwoBundles) {
    struct Case {
        const char* bundled;    // nullptr: no readable version
        const char* installed;  // nullptr: no readable version
        AudioDriverStatus status;
    };
    // The bundled version decides first: without one the status is unavailable, whatever is
    // installed. Otherwise an installed version below the bundled one is outdated, and an equal or
    // newer one is installed. The status carries the version as its bundle spells it, so bundled
    // "1.1" against installed "1.01" gives installed("1.01").
    const Case cases[] = {
        {"1.2", "1.10", AudioDriverStatus::installed("1.10")},
        {"1.10", "1.9", AudioDriverStatus::outdated("1.9", "1.10")},
        {"1.3", "1.3", AudioDriverStatus::installed("1.3")},
        {"1.0", "1.0.0", AudioDriverStatus::installed("1.0.0")},
        {"1.0.0", "1.0", AudioDriverStatus::outdated("1.0", "1.0.0")},
        {"1.1", "1.01", AudioDriverStatus::installed("1.01")},
        {"1.0", nullptr, AudioDriverStatus::notInstalled()},
        {nullptr, "1.0", AudioDriverStatus::unavailable()},
        {nullptr, nullptr, AudioDriverStatus::unavailable()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto name = std::to_string(n++);
        // The two null cases are built differently: a missing bundled version is a bundle with an
        // empty Info.plist, a missing installed one is a path that was never created. The row
        // number in the names keeps one row's bundles from being read by another.
        const auto resource = c.bundled ? versioned(name + "-resources", c.bundled) : bundle(name + "-resources", "");
        const auto installed = c.installed ? versioned(name + "-hal", c.installed) : folder / name / "absent";
        EXPECT_EQ(currentStatus(resource, installed), c.status) << name;
    }
    const auto installed = versioned("hal", "1.0");
    EXPECT_EQ(currentStatus(std::nullopt, installed), AudioDriverStatus::unavailable());
    EXPECT_EQ(AudioDriverStatus{}, AudioDriverStatus::unavailable()) << "the initial value";
}

// The driver the audio system loads from its plug-in folder is the one the check reads there.
TEST_F(AudioDriverStatusCheckTest, TheInstalledCopyIsWhatTheAudioSystemLoads) {
    const auto resource = versioned("resources", "1.1");
    const auto installed = versioned("HAL", "1.0");
    platform::AudioSystem audio;
    audio.setPlugInFolder(installed.parent_path());
    EXPECT_TRUE(audio.isDriverLoaded());
    EXPECT_EQ(currentStatus(resource, installed.parent_path() / "Harlune.driver"),
              AudioDriverStatus::outdated("1.0", "1.1"));

    fs::remove_all(installed);
    // The status is computed from the two paths alone, but the audio system is asked what it has
    // loaded, so it is restarted after the bundle is gone and before that question.
    audio.restartService();
    EXPECT_FALSE(audio.isDriverLoaded());
    EXPECT_EQ(currentStatus(resource, installed), AudioDriverStatus::notInstalled());
}

TEST_F(AudioDriverStatusCheckTest, TheResourceCopyLivesInTheMainBundle) {
    const auto resources = folder / "share";
    platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(resources));
    EXPECT_EQ(AudioDriverInstaller::resourceDriverURL(), resources / "Harlune.driver");
    platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(fs::path()));
    EXPECT_EQ(AudioDriverInstaller::resourceDriverURL(), std::nullopt);
    // Without a resource copy the status is unavailable whatever the second path holds, so the
    // result does not depend on what is installed on the machine that runs the test.
    EXPECT_EQ(currentStatus(AudioDriverInstaller::resourceDriverURL(),
                            AudioDriverInstaller::halPlugInsDirectory() / "Harlune.driver"),
              AudioDriverStatus::unavailable());
}

// Nothing is read from a plug-in folder that others can change: whatever they planted as the
// driver's Info.plist, a version of their choosing or megabytes of entities that take the reader
// long, the file is never opened and the driver counts as not installed. A version in a folder of
// the user's own is read.
TEST_F(AudioDriverStatusCheckTest, NothingIsReadFromARefusedPlugInFolder) {
    const auto resource = versioned("resources", "1.0");
    const std::string chosen = xmlInfo("<key>CFBundleVersion</key><string>9.9</string>");
    struct Row {
        const char* what;
        const char* plugIns;
        std::string plant;
        AudioDriverStatus status;
    };
    const Row rows[] = {
        {"a version of their choosing, in a folder others may write", "shared/a", chosen,
         AudioDriverStatus::notInstalled()},
        {"4 MiB of entities, in a folder others may write", "shared/b", testsupport::referenceFilledInfo(4 << 20),
         AudioDriverStatus::notInstalled()},
        {"a version in the user's own folder", "own", chosen, AudioDriverStatus::installed("9.9")},
    };
    // The mode is set by a separate chmod because the umask would strip write bits from a folder
    // as it is created. The first two rows lie below this folder and the third beside it, so a
    // parent's permissions are what refuses them.
    fs::create_directories(folder / "shared");
    ::chmod((folder / "shared").c_str(), 0777);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto plist = bundle(row.plugIns, row.plant) / "Contents" / "Info.plist";
        std::vector<std::string> said;
        const platform::PlugInFolder plugIns(folder / row.plugIns, [&](const std::string& why) { said.push_back(why); });

        // The watch starts after the plist is written and the folder object is made, so the opens
        // it sees come from currentStatus. Being non-blocking, the read below returns -1 when
        // nothing was opened, where a blocking one would hang the two refused rows.
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(opens, plist.c_str(), IN_OPEN), 0);
        EXPECT_EQ(currentStatus(resource, plugIns), row.status);
        char events[4096];
        const bool opened = ::read(opens, events, sizeof events) > 0;
        ::close(opens);

        const bool refused = row.status == AudioDriverStatus::notInstalled();
        EXPECT_EQ(opened, !refused);
        EXPECT_EQ(said, refused ? std::vector<std::string>{(folder / "shared").string() + " is writable by others"}
                                : std::vector<std::string>{});
    }
}

// The installed version is read through the plug-in folder judged, following no link: a version
// of another's choosing reached through a link at any of the bundle's entries is not read, the
// driver counts as not installed there, and why is said once, whatever number of times it is read.
TEST_F(AudioDriverStatusCheckTest, NoLinkInTheInstalledBundleIsFollowed) {
    const auto resource = versioned("resources", "1.0");
    // A complete, readable bundle with a version found nowhere else in this test: if a link to any
    // part of it were followed, the status would be installed("9.9").
    versioned("elsewhere", "9.9");
    const fs::path plugIns = folder / "plugins";
    for (const char* linked : {"Harlune.driver", "Harlune.driver/Contents", "Harlune.driver/Contents/Info.plist"}) {
        SCOPED_TRACE(linked);
        // The link of the previous round has to go before the bundle is written again; otherwise
        // versioned would write its 1.0 through that link into the elsewhere bundle.
        fs::remove_all(plugIns);
        versioned("plugins", "1.0");
        // One entry of the genuine bundle, with all below it, gives way to a link to its
        // counterpart. For "Harlune.driver/Contents" the driver folder stays real and the link
        // stands in the middle of the path.
        fs::remove_all(plugIns / linked);
        fs::create_symlink(folder / "elsewhere" / linked, plugIns / linked);
        std::vector<std::string> said;
        const platform::PlugInFolder installed(plugIns, {}, [&](const std::string& why) { said.push_back(why); });
        EXPECT_EQ(currentStatus(resource, installed), AudioDriverStatus::notInstalled());
        // The second read uses the same folder object, which is what shows that the reason is
        // reported once and not once per read.
        EXPECT_EQ(currentStatus(resource, installed), AudioDriverStatus::notInstalled());
        EXPECT_EQ(said, std::vector<std::string>{(plugIns / linked).string() + " is a link, not followed"});
    }
    // Read directly as the plug-in folder, the link target yields its version, so the refusals
    // above come from the links and not from an unreadable bundle.
    EXPECT_EQ(currentStatus(resource, platform::PlugInFolder(folder / "elsewhere")),
              AudioDriverStatus::installed("9.9"));
}

}  // namespace
}  // namespace harlune
