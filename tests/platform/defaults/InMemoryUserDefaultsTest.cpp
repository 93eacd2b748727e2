/*
 * One store goes through typed writes, a removal and a refused write: asking for a value as
 * another type yields nothing, with no conversion, and the refused write leaves both value and
 * count alone.
 */
#include <gtest/gtest.h>

#include "platform/defaults/InMemoryUserDefaults.h"

using namespace harlune::platform;

TEST(InMemoryUserDefaults, KeepsTypesApartAndCountsEveryWrite) {
    InMemoryUserDefaults defaults;
    defaults.set("text", "true");
    defaults.set("flag", true);
    defaults.set("bytes", DefaultsData{1, 2, 3});
    EXPECT_EQ(defaults.string("text"), "true");
    EXPECT_EQ(defaults.boolean("text"), std::nullopt);
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.data("flag"), std::nullopt);
    EXPECT_EQ(defaults.data("bytes"), (DefaultsData{1, 2, 3}));
    defaults.remove("text");
    EXPECT_EQ(defaults.value("text"), std::nullopt);
    // Three sets and one removal: a removal counts as a write.
    EXPECT_EQ(defaults.writeCount(), 4);
    // A text holding NUL is refused here too, as a file store must refuse it.
    EXPECT_FALSE(defaults.set("flag", std::string("a\0b", 3)));
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.writeCount(), 4);
}
