#include <gtest/gtest.h>

#include "platform/security/SigningIdentity.h"

namespace harlune::platform {
namespace {

TEST(SigningIdentity, ATeamIsTenUpperCaseLettersOrDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"ABCDE12345", true}, {"0000000000", true},  {"ABCDE1234", false},  {"ABCDE123456", false},
        {"abcde12345", false}, {"ABCDE 1234", false}, {"ABCDE\"1234", false}, {"ABCDÉ1234", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidTeamIdentifier(c.text), c.valid) << c.text;
    // The team the build was configured with; none when it was configured without.
    EXPECT_EQ(signingTeamIdentifier().value_or(""), HARLUNE_CONFIGURED_TEAM);
}

}  // namespace
}  // namespace harlune::platform
