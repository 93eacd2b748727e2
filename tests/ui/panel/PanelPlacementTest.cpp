/*
 * The three tests check where a panel is placed, which screen it goes on and how far its size is
 * cut down, each from a table of plain rectangles with no window shown. They share a few screens,
 * each given as its full frame followed by the visible area that bars and docks leave. A margin of
 * 12 runs through the numbers: it keeps the panel off the visible edges, and fitting takes it off
 * both sides of each dimension.
 */
#include <gtest/gtest.h>

#include "ui/panel/PanelPlacement.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune::ui;
using Screen = PanelPlacement::Screen;

namespace {

// A laptop with a top bar, a larger screen to its right with a dock at the bottom, and a small one
// up and to the left, so that coordinates go negative.
const Screen laptop{{0, 0, 1440, 900}, {0, 32, 1440, 868}};
const Screen external{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}};
const Screen small{{-1024, -300, 1024, 600}, {-1024, -300, 1024, 600}};
// The order matters: screenForAnchor answers with an index into this list, so 0 is the laptop, 1
// the screen to its right and 2 the small one.
const std::vector<Screen> desk{laptop, external, small};
// A screen whose tray is a bar along its bottom.
const Screen bottomBar{{0, 0, 1440, 900}, {0, 0, 1440, 868}};

// A status item 24 wide whose centre is at `centreX`, in the laptop's top bar.
QRect statusItem(int centreX, int top = 4) {
    // Half the width comes off, so a centre of 1012 gives a left edge of 1000. The default top
    // lies inside the laptop's 32-high bar; the bottom tray rows pass 872, inside the strip from
    // 868 to 900.
    return {centreX - 12, top, 24, 24};
}

TEST(PanelPlacement, Origin) {
    const QSize panel(480, 720);
    struct Case {
        const char* what;
        QSize size;
        std::optional<QRect> anchor;
        Screen screen;
        QPoint expected;
    };
    // In the first row x is 1012 - 480 / 2 = 772 and y is 32 + 12 = 44; the right limit is 1440 -
    // 480 - 12 = 948. When a panel cannot keep its bottom margin, the top of the visible area
    // wins: a height of 880 would start at 900 - 12 - 880 = 8 and is held at 32. Whether the panel
    // rises or drops depends on the middle of the full frame, 450 for bottomBar, not that of its
    // visible area, 434.
    const Case cases[] = {
        {"centred under the status item, 12 under the top bar", panel, statusItem(1012), laptop, {772, 44}},
        {"near the right edge: 12 from it", panel, statusItem(1412), laptop, {948, 44}},
        {"near the left edge: 12 from it", panel, statusItem(22), laptop, {12, 44}},
        {"exactly 12 from the left edge", panel, statusItem(252), laptop, {12, 44}},
        {"one past 12 from the left edge", panel, statusItem(253), laptop, {13, 44}},
        {"an anchor on another screen: the right edge", panel, statusItem(1600), laptop, {948, 44}},
        {"an anchor touching the screen only at a corner", panel, QRect(1440, 900, 10, 10), laptop, {948, 44}},
        {"no anchor: the right edge", panel, std::nullopt, laptop, {948, 44}},
        {"too tall for 12 under the top: bottom 12 above the bottom", {480, 850}, std::nullopt, laptop, {948, 38}},
        {"taller than the visible area: the top stays on it", {480, 880}, std::nullopt, laptop, {948, 32}},
        {"a screen right of another, with a dock", panel, statusItem(1812, 0), external, {1572, 12}},
        {"negative coordinates", {480, 500}, std::nullopt, small, {-492, -288}},
        {"wider than the screen: 12 from the right edge wins", {1100, 500}, std::nullopt, small, {-1112, -288}},
        {"a tray at the bottom: centred over the icon, 12 above the bar", panel, statusItem(1012, 872), bottomBar, {772, 136}},
        {"a tray at the bottom, near the right edge", panel, statusItem(1412, 872), bottomBar, {948, 136}},
        {"an anchor just below the middle rises", panel, statusItem(1012, 439), bottomBar, {772, 136}},
        {"an anchor centred on the middle drops", panel, statusItem(1012, 438), bottomBar, {772, 12}},
        {"a low anchor on another screen: the right edge, at the top", panel, statusItem(1600, 872), bottomBar, {948, 12}},
        {"too tall above a bottom tray: the top stays on the visible area", {480, 880}, statusItem(1012, 872), bottomBar, {772, 0}},
        {"a dock at the bottom of a screen right of another", panel, QRect(1800, 1050, 24, 24), external, {1572, 308}},
        {"negative coordinates, anchor in the lower half", {480, 500}, QRect(-512, 188, 24, 24), small, {-740, -212}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(PanelPlacement::origin(test.size, test.anchor, test.screen), test.expected) << test.what;
    }
}

TEST(PanelPlacement, ScreenForAnchor) {
    struct Case {
        const char* what;
        std::vector<Screen> screens;
        QPoint pointer;
        std::optional<QRect> anchor;
        std::optional<std::size_t> primary;
        std::optional<std::size_t> expected;
    };
    // Lies outside all three screens of the desk, so the choice has to fall through to the anchor,
    // then the primary, then the first screen.
    const QPoint nowhere(5000, 5000);
    const Case cases[] = {
        {"the pointer's screen wins over the anchor's", desk, {1500, 500}, statusItem(1012), 0, 1},
        {"the first pixel of the right screen is the right screen's", desk, {1440, 0}, statusItem(1012), 0, 1},
        {"pointer on no screen: the anchor's", desk, nowhere, QRect(-100, -290, 24, 24), 0, 2},
        {"pointer on no screen, no anchor: the primary", desk, nowhere, std::nullopt, 1, 1},
        {"pointer and anchor on no screen, no primary: the first", desk, nowhere, QRect(9000, 0, 24, 24), std::nullopt, 0},
        {"a primary index past the list: the first", desk, nowhere, std::nullopt, 7, 0},
        {"no screen at all", {}, {0, 0}, statusItem(10), std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(PanelPlacement::screenForAnchor(test.screens, test.pointer, test.anchor, test.primary), test.expected)
            << test.what;
    }
}

TEST(PanelPlacement, FittingOnlyShrinks) {
    struct Case {
        const char* what;
        QSize current;
        Screen screen;
        QSize expected;
    };
    // The limit is the visible area less 12 on each side: 868 - 24 = 844 high and 1440 - 24 = 1416
    // wide on the laptop, 600 - 24 = 576 high on the small screen. Width and height are limited
    // separately, and the last row shows that spare room never enlarges a panel.
    const Case cases[] = {
        {"fits", {480, 720}, laptop, {480, 720}},
        {"too tall for the visible area less 24", {480, 860}, laptop, {480, 844}},
        {"too wide and too tall", {480, 720}, small, {480, 576}},
        {"too wide", {1500, 500}, laptop, {1416, 500}},
        {"a small panel on a large screen stays small", {480, 576}, external, {480, 576}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(PanelPlacement::fittedSize(test.current, test.screen), test.expected) << test.what;
    }
}

}  // namespace
