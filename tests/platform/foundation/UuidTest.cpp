#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Uuid.h"

using harlune::platform::Uuid;

TEST(Uuid, ParsesOnlyTheCanonicalHyphenatedFormInEitherCase) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-E89B-12d3-A456-426614174000", true},
        {"", false},
        {"not a uuid", false},
        {"123e4567e89b12d3a456426614174000", false},      // no hyphens
        {"123e4567-e89b-12d3-a456-42661417400", false},   // one digit short
        {"123e4567-e89b-12d3-a456-4266141740000", false}, // one digit too many
        {"123e456-7e89b-12d3-a456-426614174000", false},  // hyphen in the wrong place
        {"123g4567-e89b-12d3-a456-426614174000", false},  // not hexadecimal
        {"{123e4567-e89b-12d3-a456-426614174000}", false},
        {" 123e4567-e89b-12d3-a456-42661417400", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Uuid::parse(c.text).has_value(), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(Uuid::parse("123e4567-e89b-12d3-a456-426614174000"), Uuid::parse("123E4567-E89B-12D3-A456-426614174000"));
}

TEST(Uuid, RandomIdentifiersAreUpperCaseCanonicalTextThatParsesBack) {
    const Uuid first = Uuid::random();
    const std::string text = first.string();
    EXPECT_EQ(Uuid::parse(text), first);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    EXPECT_EQ(text[14], '4') << "version 4 (random)";
    EXPECT_NE(Uuid::random(), first);
}

// Every thread mints from a generator of its own: identifiers minted on several threads at once
// never repeat, and each carries the version and variant bits.
TEST(Uuid, ThreadsMintDistinctVersionFourIdentifiers) {
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    std::vector<std::vector<Uuid>> minted(threads);
    std::vector<std::thread> workers;
    for (auto& mine : minted) {
        workers.emplace_back([&mine] {
            for (int n = 0; n < perThread; ++n) mine.push_back(Uuid::random());
        });
    }
    for (auto& worker : workers) worker.join();

    std::set<std::string> texts;
    for (const auto& mine : minted) {
        for (const Uuid& uuid : mine) {
            const std::string text = uuid.string();
            ASSERT_EQ(text[14], '4') << text;
            ASSERT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
            texts.insert(text);
        }
    }
    EXPECT_EQ(texts.size(), std::size_t(threads * perThread));
}
