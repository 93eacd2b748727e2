#include <gtest/gtest.h>

#include "platform/security/CodeRequirement.h"

namespace harlune::platform {
namespace {

TEST(CodeRequirement, ReadsTheInstallersRequirementAndNothingLooser) {
    const std::string id = "identifier \"org.fenwold.harlune.driver\"";
    const std::string anchor = "anchor apple generic";
    const std::string team = "certificate leaf[subject.OU] = \"ABCDE12345\"";
    const CodeRequirement expected{"org.fenwold.harlune.driver", "ABCDE12345"};
    struct Case {
        std::string text;
        std::optional<CodeRequirement> parsed;
    };
    const Case cases[] = {
        {"=" + id + " and " + anchor + " and " + team, expected},
        {"=" + team + " and " + id, expected},
        {"=" + id + " and " + team, expected},
        {id + " and " + team, std::nullopt},                                 // not inline
        {"=" + id, std::nullopt},                                            // no team
        {"=" + team, std::nullopt},                                          // no identifier
        {"=" + id + " and " + team + " and ", std::nullopt},                 // dangling "and"
        {"=" + id + " and " + team + " or anchor trusted", std::nullopt},    // other operators
        {"=" + id + " and " + id + " and " + team, std::nullopt},            // repeated clause
        {"=" + id + " and info[x] = \"y\" and " + team, std::nullopt},       // unknown clause
        {"=identifier \"\" and " + team, std::nullopt},                      // empty identifier
        {"=identifier \"a\\\"b\" and " + team, std::nullopt},                // escape in a name
        {"=" + id + " and certificate leaf[subject.OU] = \"abcde12345\"", std::nullopt},
        {"=" + id + " and certificate leaf[subject.OU] = \"ABCDE12345", std::nullopt},
        {"=" + id + "  and " + team, std::nullopt},
        {"=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = CodeRequirement::parse(c.text, error);
        EXPECT_EQ(parsed, c.parsed) << c.text;
        EXPECT_EQ(error.empty(), parsed.has_value()) << c.text << ": a refusal says why";
    }
}

}  // namespace
}  // namespace harlune::platform
