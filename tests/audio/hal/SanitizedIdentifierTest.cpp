#include <gtest/gtest.h>

#include "audio/hal/SanitizedIdentifier.h"

namespace harlune {
namespace {

TEST(SanitizedIdentifierTest, KeepsSafeCharactersAndTurnsEveryOtherScalarOrBadByteIntoOneHyphen) {
    const std::pair<std::string, std::string> cases[] = {
        {"com.example.App Helper", "com.example.App-Helper"},
        {"system.residual", "system.residual"},
        {"a_b-c.D9", "a_b-c.D9"},
        {"", "unknown"},
        {"caf\xC3\xA9", "caf-"},          // é as one scalar
        {"cafe\xCC\x81", "cafe-"},        // e followed by a combining accent
        {"\xF0\x9F\x8E\xB5 x", "--x"},    // a four-byte scalar, then a space
        {"a\xFF" "b", "a-b"},             // a byte that starts no sequence
        {"a\xE2\x82" "b", "a--b"},        // a truncated three-byte sequence: two bad bytes
        {"\xC0\xAF", "--"},               // an overlong "/"
        {"\xED\xA0\x80", "---"},          // a surrogate
        {"\xF4\x90\x80\x80", "----"},     // beyond U+10FFFF
        {"\x80\x80", "--"},               // stray continuation bytes
        {std::string("a\0b", 3), "a-b"},  // an embedded NUL is a scalar like any other
    };
    for (const auto& [identifier, expected] : cases) {
        EXPECT_EQ(sanitizedIdentifier(identifier), expected) << identifier;
    }
}

}  // namespace
}  // namespace harlune
