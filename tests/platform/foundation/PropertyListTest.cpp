#include <gtest/gtest.h>

#include "platform/foundation/NestedPropertyLists.h"
#include "platform/foundation/PropertyList.h"

namespace harlune::platform {
namespace {

using testsupport::BinaryPropertyList;
using testsupport::nestedBinaryInfo;
using testsupport::nestedXmlInfo;
using testsupport::referenceFilledInfo;

constexpr auto levelsAtLimit = std::size_t(PropertyListLimits::maxDepth) - 1;  // under the root dictionary

std::string repeated(const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

std::string xmlArray(const std::string& items) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + items + "</array></plist>";
}

struct Case {
    const char* what;
    std::string bytes;
    bool read;
};

void expectCases(const std::vector<Case>& cases) {
    for (const auto& [what, bytes, read] : cases) {
        EXPECT_EQ(isWithinPropertyListLimits(bytes), read) << what;
        EXPECT_EQ(parsePropertyList(bytes, PropertyListFormat::xmlOrBinary) != nullptr, read) << what;
    }
}

// The deep cases are those that crash libplist: 30,000 closed levels when the tree is written or
// freed, 180,000 unclosed ones when the reader frees what it has built, a long binary chain while
// reading.
TEST(PropertyList, NestingUpToTheLimitIsReadAndDeeperNeverReachesTheReader) {
    expectCases({
        {"XML at the limit", nestedXmlInfo(levelsAtLimit), true},
        {"XML one level deeper", nestedXmlInfo(levelsAtLimit + 1), false},
        {"XML 30,000 levels", nestedXmlInfo(30000), false},
        {"XML 180,000 levels never closed", nestedXmlInfo(180000, false), false},
        {"binary at the limit", nestedBinaryInfo(levelsAtLimit), true},
        {"binary one level deeper", nestedBinaryInfo(levelsAtLimit + 1), false},
        {"binary 100,000 levels", nestedBinaryInfo(100000), false},
    });
}

// The scan reads XML as libplist does, so neither comments, text sections nor quoted attributes
// hide an opening tag, and empty containers do not count as open.
TEST(PropertyList, XmlIsScannedAsTheReaderReadsIt) {
    expectCases({
        {"comments holding closing tags", xmlArray(repeated("<array><!-- </array> -->", 300)), false},
        {"CDATA holding closing tags", xmlArray(repeated("<array><string><![CDATA[</array>]]></string>", 300)), false},
        {"a quoted attribute ending like an empty tag", xmlArray(repeated("<array a=\"/>\">", 300)), false},
        {"many empty containers side by side", xmlArray(repeated("<array/><dict/><array></array>", 1000)), true},
    });
}

// A binary list may read one container from many places; libplist builds it once per place.
TEST(PropertyList, ABinaryListIsMeasuredAsTheTreeItIsReadInto) {
    BinaryPropertyList doubling;  // each array holds the next one twice: 2^40 values once read
    for (std::uint32_t level = 0; level < 40; ++level) doubling.array({level + 1, level + 1});
    doubling.string("leaf");

    BinaryPropertyList cycle;
    cycle.array({1});
    cycle.array({0});

    BinaryPropertyList sharedText;  // one text read a thousand times: a thousand values
    sharedText.array(std::vector<std::uint32_t>(1000, 1));
    sharedText.string("same");

    BinaryPropertyList sharedDeep;  // a chain half the limit deep, read from the end of another
    const auto half = std::uint32_t(PropertyListLimits::maxDepth / 2);
    for (std::uint32_t level = 0; level < half; ++level) sharedDeep.array({level + 1, half + 1});
    sharedDeep.array({});
    for (std::uint32_t level = 0; level < half; ++level) sharedDeep.array({half + 2 + level});
    sharedDeep.array({});

    expectCases({
        {"doubling", doubling.bytes(), false},
        {"cycle", cycle.bytes(), false},
        {"shared text", sharedText.bytes(), true},
        {"shared chain adding up past the limit", sharedDeep.bytes(), false},
    });
}

// libplist aborts when it hands out a binary list's dictionary key holding NUL (it checks the key's
// length against its C string), which reading every entry of a dictionary asks for. Its XML reader
// cuts such a key short, which is no danger.
TEST(PropertyList, AKeyHoldingNulIsUnreadable) {
    const auto binaryWithKey = [](auto&& addKey) {
        BinaryPropertyList list;
        list.dictionary({1}, {2});
        addKey(list);
        list.string("value");
        return list.bytes();
    };
    BinaryPropertyList nulInValue;
    nulInValue.dictionary({1}, {2});
    nulInValue.string("key");
    nulInValue.string(std::string("va\0lue", 6));

    expectCases({
        {"XML key", xmlArray("<dict><key>a" + std::string(1, '\0') + "b</key><true/></dict>"), true},
        {"binary ASCII key", binaryWithKey([](BinaryPropertyList& list) { list.string(std::string("a\0b", 3)); }), false},
        {"binary UTF-16 key", binaryWithKey([](BinaryPropertyList& list) { list.utf16(std::u16string(u"a\0b", 3)); }), false},
        {"binary UTF-16 key without NUL", binaryWithKey([](BinaryPropertyList& list) { list.utf16(u"ab\u00e9"); }), true},
        {"binary text value", nulInValue.bytes(), true},
    });
}

// libplist decodes each character reference by moving the rest of its text (up to a comment, a
// CDATA section or the closing tag) up: n references in one text move about 2n² bytes, and 4 MiB
// of them took half a minute. What it would move is bounded; split apart, the same references are
// read, and CDATA sections are not decoded at all.
TEST(PropertyList, TheBytesMovedToDecodeReferencesAreBounded) {
    constexpr std::size_t mostInOneText = 11584;  // 2n(n + 1) moved, just under the limit
    const auto text = [](const std::string& content) { return xmlArray("<string>" + content + "</string>"); };
    constexpr std::size_t MiB = std::size_t(1) << 20;
    expectCases({
        {"4 MiB of references in one text", referenceFilledInfo(4 * MiB), false},
        {"8 MiB of them", referenceFilledInfo(PropertyListLimits::maxBytes), false},
        {"8 MiB of numeric ones", referenceFilledInfo(PropertyListLimits::maxBytes, "&#x10FFFF;"), false},
        {"as many in one text as allowed", text(repeated("&lt;", mostInOneText)), true},
        {"one more", text(repeated("&lt;", mostInOneText + 1)), false},
        {"as many in a key, each a byte longer", xmlArray("<dict><key>" + repeated("&amp;", mostInOneText) + "</key><true/></dict>"), false},
        {"1 MiB of them, each a text of its own between comments", text(repeated("&lt;<!---->", MiB / 11)), true},
        {"1 MiB of them in CDATA", text("<![CDATA[" + repeated("&lt;", MiB / 4) + "]]>"), true},
        {"1 MiB of them in data, which is not decoded", xmlArray("<data>" + repeated("&lt;", MiB / 4) + "</data>"), true},
    });
}

// libplist keeps each part of a text (the text before a comment or a CDATA section, each
// section, empty ones too) in a heap block of its own until the text ends: the parts are bounded
// in all, counted as libplist makes them, and a boolean, whose text it does not keep, is read
// whatever it holds.
TEST(PropertyList, ThePartsOfTextKeptAreBounded) {
    constexpr std::size_t most = PropertyListLimits::maxTextParts;
    const auto text = [](const std::string& content) { return xmlArray("<string>" + content + "</string>"); };
    const std::size_t room = PropertyListLimits::maxBytes - text("").size();
    expectCases({
        {"as many as kept, a text and an empty CDATA section each time", text(repeated("x<![CDATA[]]>", most / 2)), true},
        {"one more, a text after the last section", text(repeated("x<![CDATA[]]>", most / 2) + "x"), false},
        {"8 MiB of them", text(repeated("x<![CDATA[]]>", room / 13)), false},
        {"as many empty sections with no text between", text(repeated("<![CDATA[]]>", most)), true},
        {"as many empty comments in a number", xmlArray("<integer>" + repeated("<!---->", most - 1) + "1</integer>"), true},
        {"one more", xmlArray("<integer>" + repeated("<!---->", most) + "1</integer>"), false},
        {"8 MiB of empty comments", text(repeated("<!---->", room / 7)), false},
        {"8 MiB of them in a boolean", xmlArray("<true>" + repeated("<!---->", room / 7) + "</true>"), true},
    });
}

// Past 250 entries libplist looks a dictionary's keys up in a table of 4096 fixed slots: 16,384
// keys chosen to fall into one ("Aa" and "B@" add up alike) took 26 s. It never gets that far,
// and the keys it compares up to there are bounded in all: 131 dictionaries of 250 took a third of
// a second. And it keeps a record per open element, <plist> included: 8 MiB of unclosed ones took
// a second.
TEST(PropertyList, DictionaryEntriesAndOpenElementsAreBounded) {
    const auto entries = [](std::size_t count) {
        std::string dict = "<dict>";
        for (std::size_t i = 0; i < count; ++i) {
            std::string key;
            for (std::size_t bit = 0; bit < 14; ++bit) key += (i >> bit & 1) ? "B@" : "Aa";
            dict += "<key>" + key + "</key><true/>";
        }
        return dict + "</dict>";
    };
    const auto plists = [](std::size_t count) {
        return repeated("<plist>", count) + "<dict/>" + repeated("</plist>", count);
    };
    expectCases({
        {"250 entries", xmlArray(entries(PropertyListLimits::maxDictionaryEntries)), true},
        {"251", xmlArray(entries(PropertyListLimits::maxDictionaryEntries + 1)), false},
        {"16,384", xmlArray(entries(16384)), false},
        {"one key set 251 times",
         xmlArray("<dict>" + repeated("<key>k</key><true/>", PropertyListLimits::maxDictionaryEntries + 1) + "</dict>"), false},
        {"250 entries in each of 33 dictionaries", xmlArray(repeated(entries(250), 33)), true},  // 33 · 31,125 compared
        {"in each of 34", xmlArray(repeated(entries(250), 34)), false},
        {"<plist> as deep as containers may be", plists(PropertyListLimits::maxOpenElements), true},
        {"one deeper", plists(PropertyListLimits::maxOpenElements + 1), false},
        {"8 MiB of unclosed ones", repeated("<plist>", PropertyListLimits::maxBytes / 7), false},
    });
}

TEST(PropertyList, SizeAndValueCountAreBounded) {
    const std::size_t overhead = xmlArray("").size() + std::string("<data></data>").size();
    const auto data = [&](std::size_t fileSize) { return xmlArray("<data>" + std::string(fileSize - overhead, 'A') + "</data>"); };
    const auto trues = [](std::size_t values) { return xmlArray(repeated("<true/>", values - 1)); };
    expectCases({
        {"8 MiB", data(PropertyListLimits::maxBytes), true},
        {"a byte more", data(PropertyListLimits::maxBytes + 1), false},
        {"as many values as allowed", trues(PropertyListLimits::maxValues), true},
        {"one value more", trues(PropertyListLimits::maxValues + 1), false},
    });
}

TEST(PropertyList, TheFormatDecidesTheReader) {
    const auto binary = nestedBinaryInfo(1);
    EXPECT_NE(parsePropertyList(binary, PropertyListFormat::xmlOrBinary), nullptr);
    EXPECT_EQ(parsePropertyList(binary, PropertyListFormat::xml), nullptr);
    EXPECT_NE(parsePropertyList(nestedXmlInfo(1), PropertyListFormat::xml), nullptr);
    EXPECT_EQ(parsePropertyList("", PropertyListFormat::xmlOrBinary), nullptr);
}

}  // namespace
}  // namespace harlune::platform
