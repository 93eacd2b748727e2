/*
 * Checks which Info.plist entries BundleInfo hands out, first from fixture folders and then from
 * files generated into a temporary folder to be costly to parse. Whatever cannot be read comes
 * back as std::nullopt, the same answer as for a key that is absent. Both tests with generated
 * files end on a small input from the same generator that does give its entry, so the refusals
 * before it are not down to the generator writing something unreadable.
 */
#include <gtest/gtest.h>

#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/NestedPropertyLists.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TemporaryFolder.h"

using harlune::platform::BundleInfo;

TEST(BundleInfo, OffersOnlyTextEntries) {
    const BundleInfo complete(HARLUNE_TEST_FIXTURES "/bundle/complete");
    EXPECT_EQ(complete.bundleIdentifier(), "org.example.fixture");
    EXPECT_EQ(complete.string("CFBundleVersion"), "217");
    EXPECT_EQ(complete.string("Missing"), std::nullopt);
    EXPECT_EQ(complete.resourcesDirectory(), HARLUNE_TEST_FIXTURES "/bundle/complete");

    const BundleInfo wrongTypes(HARLUNE_TEST_FIXTURES "/bundle/wrong-types");
    EXPECT_EQ(wrongTypes.string("CFBundleShortVersionString"), std::nullopt);
    EXPECT_EQ(wrongTypes.string("CFBundleVersion"), std::nullopt);

    // With no folder there at all, construction still succeeds and the lookup answers
    // std::nullopt, so a caller needs no existence check first.
    const BundleInfo noInfoPlist(HARLUNE_TEST_FIXTURES "/no-such-folder");
    EXPECT_EQ(noInfoPlist.bundleIdentifier(), std::nullopt);
}

// An Info.plist nested 180,000 levels deep and never closed crashed the reader; it now gives a
// bundle without entries.
TEST(BundleInfo, ADeeplyNestedInfoPlistGivesNoEntries) {
    using namespace harlune::testsupport;
    const TemporaryFolder resources;
    writeFile(resources.path() / "Info.plist", nestedXmlInfo(180000, false));
    EXPECT_EQ(BundleInfo(resources.path()).string("CFBundleVersion"), std::nullopt);
    writeFile(resources.path() / "Info.plist", nestedXmlInfo(3));
    EXPECT_EQ(BundleInfo(resources.path()).string("CFBundleVersion"), "1.0");
}

// One of 4 or 8 MiB of character references took libplist minutes; it is refused before.
TEST(BundleInfo, AnInfoPlistOfReferencesGivesNoEntries) {
    using namespace harlune::testsupport;
    const TemporaryFolder resources;
    // The sizes asked for are 4 << 20 = 4,194,304 bytes and maxBytes itself, so the refusal is
    // expected up to the size limit and not only beyond it.
    for (const std::size_t size : {std::size_t(4) << 20, harlune::platform::PropertyListLimits::maxBytes}) {
        writeFile(resources.path() / "Info.plist", referenceFilledInfo(size));
        EXPECT_EQ(BundleInfo(resources.path()).string("CFBundleVersion"), std::nullopt) << size;
    }
    writeFile(resources.path() / "Info.plist", referenceFilledInfo(1024));
    // The expected prefix is made of decoded characters, so the references are resolved and not
    // returned as they were written.
    EXPECT_EQ(BundleInfo(resources.path()).string("CFBundleVersion")->substr(0, 3), "<<<") << "a few are read";
}
