#include <gtest/gtest.h>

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
