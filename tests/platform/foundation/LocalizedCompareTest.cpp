/*
 * Compares pairs of strings with compareLocalizedCaseInsensitive, once in each direction, and
 * expects an order in which letters decide first, accents break ties and case never counts.
 */
#include <gtest/gtest.h>

#include "platform/foundation/LocalizedCompare.h"

namespace harlune::platform {
namespace {

TEST(LocalizedCompare, OrdersByLanguageIgnoringCaseButNotAccents) {
    struct Case {
        const char* a;
        const char* b;
        std::weak_ordering expected;
    };
    // For "éclair" and "Ecoute", é counts as e and c matches c, then l before o decides and the
    // accent is not consulted. "Eclair" and "éclair" have the same letters, so there the accent
    // decides and the plain one comes first.
    const Case cases[] = {
        {"Éclair", "Zoom", std::weak_ordering::less},  // in byte order É comes after every ASCII letter
        {"é", "É", std::weak_ordering::equivalent},
        {"Élan", "ÉLAN", std::weak_ordering::equivalent},
        {"abc", "ABC", std::weak_ordering::equivalent},
        {"e", "é", std::weak_ordering::less},
        {"Eclair", "éclair", std::weak_ordering::less},
        {"éclair", "Ecoute", std::weak_ordering::less},  // letters first, accents only break ties
        {"Zoë", "zoe", std::weak_ordering::greater},
        {"ab", "ABC", std::weak_ordering::less},
        {"Z", "a", std::weak_ordering::greater},
        {"", "a", std::weak_ordering::less},
        {"\xff\xfe", "\xff\xfe", std::weak_ordering::equivalent},  // not UTF-8: still a consistent order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareLocalizedCaseInsensitive(c.a, c.b), c.expected) << c.a << " / " << c.b;
        // Comparing 0 with an ordering reverses it: less becomes greater, and equivalent stays as
        // it is.
        EXPECT_EQ(compareLocalizedCaseInsensitive(c.b, c.a), 0 <=> c.expected) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace harlune::platform
