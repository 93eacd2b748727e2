/*
 * The test checks whether a click on the status item shows or hides the panel. A recorded
 * mouse-down, if it belongs to the click, decides by the visibility it noted; otherwise the
 * present visibility is simply toggled.
 */
#include <gtest/gtest.h>

#include "ui/panel/StatusItemPlacement.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune::ui;
using Action = StatusItemPlacement::ClickAction;
using MouseDown = StatusItemPlacement::MouseDown;

namespace {

const QRect anchor(1000, 0, 24, 24);
const QPoint onItem(1010, 10);
const QPoint offItem(900, 300);
// The ages are subtracted from this time, so the 3.0 rows get a stamp of exactly 97.0 and test the
// limit itself.
constexpr double clickAt = 100.0;

// A mouse-down `age` seconds before the click.
MouseDown downAgo(double age, bool wasVisible, QPoint at = onItem) {
    // A negative age puts the mouse-down after the click: -0.1 gives a stamp of 100.1.
    return {at, clickAt - age, wasVisible};
}

TEST(StatusItemPlacement, ClickAction) {
    struct Case {
        const char* what;
        bool wasHidden;
        std::optional<MouseDown> record;
        std::optional<QRect> anchor;
        std::optional<double> timestamp;
        Action expected;
    };
    // A record counts only with a time stamp and an anchor present, its point on the item and an
    // age from 0 up to but not including 3 seconds. In the rows that reject a record, its
    // visibility is the opposite of the present one, so using it by mistake would give the other
    // action.
    const Case cases[] = {
        {"no record, hidden", true, std::nullopt, anchor, clickAt, Action::show},
        {"no record, visible", false, std::nullopt, anchor, clickAt, Action::hide},
        {"no time stamp: the present visibility", true, downAgo(1, true), anchor, std::nullopt, Action::show},
        {"no anchor: the present visibility", true, downAgo(1, true), std::nullopt, clickAt, Action::show},
        {"stamped after the click", true, downAgo(-0.1, true), anchor, clickAt, Action::show},
        {"same instant, was visible: hides although hidden now", true, downAgo(0, true), anchor, clickAt, Action::hide},
        {"2.9 s, was visible", true, downAgo(2.9, true), anchor, clickAt, Action::hide},
        {"2.9 s, was hidden: shows although visible now", false, downAgo(2.9, false), anchor, clickAt, Action::show},
        {"3.0 s is too old", true, downAgo(3.0, true), anchor, clickAt, Action::show},
        {"3.0 s is too old, visible", false, downAgo(3.0, false), anchor, clickAt, Action::hide},
        {"recent, was visible, shown now: hides", false, downAgo(0.2, true), anchor, clickAt, Action::hide},
        {"recent but outside the item", true, downAgo(0.2, true, offItem), anchor, clickAt, Action::show},
        {"recent but outside the item, visible", false, downAgo(0.2, false, offItem), anchor, clickAt, Action::hide},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(StatusItemPlacement::clickAction(test.wasHidden, test.record, test.anchor, test.timestamp), test.expected)
            << test.what;
    }
}

}  // namespace
