#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "preferences/PersistedAppState.h"
#include "preferences/PersistenceKey.h"

using namespace harlune;

TEST(PersistenceKey, PrefersTheGroupKeyThenTheBundleIDThenTheProcessID) {
    EXPECT_EQ(persistenceKey("com.example.Player", "com.example.Player.Helper", 42), "com.example.Player");
    EXPECT_EQ(persistenceKey("", "com.example.Player", 42), "com.example.Player");
    EXPECT_EQ(persistenceKey("", "", 311), "pid:311");
    EXPECT_EQ(persistenceKey("", "", -1), "pid:-1");
}

// The saved slider is held to 0...1; a value that is not a finite number is saved as 0, never as
// something the document cannot hold.
TEST(PersistedAppState, SavesTheSliderHeldToTheUnitRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {{0.5, 0.5}, {0.0, 0.0}, {-0.2, 0.0}, {1.0, 1.0},
                                               {1.8, 1.0}, {nan, 0.0}, {inf, 0.0}, {-inf, 0.0}};
    for (const auto& [slider, saved] : cases) {
        const auto state = PersistedAppState::of(slider, true, {"Desk"}, true);
        EXPECT_EQ(state, (PersistedAppState{saved, true, {"Desk"}, true})) << "slider " << slider;
    }
}
