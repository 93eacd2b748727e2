/*
 * These tests pin down two pure geometry calculations: where the status menu opens for a given
 * item frame, and which frame stands for the item when the tray gives none. The first is checked
 * against two screens, with their visible areas setting the limits, and the second against a
 * pointer position.
 */
#include <gtest/gtest.h>

#include "app/StatusMenuPlacement.h"
#include "ui/support/GeometryPrinters.h"

using harlune::app::StatusMenuPlacement;

namespace {

// Two screens side by side; each loses a 28-pixel bar at its top, the right one also a 48-pixel
// dock at its bottom.
const std::vector<StatusMenuPlacement::Screen> screens{
    {QRect(0, 0, 1440, 900), QRect(0, 28, 1440, 872)},
    {QRect(1440, 0, 1920, 1080), QRect(1440, 28, 1920, 1004)},
};
const QSize menu(240, 400);

TEST(StatusMenuPlacementTest, TheMenuOpensCentredUnderTheItemAndStaysInsideTheVisibleArea) {
    struct Row {
        const char* where;
        QRect item;
        QPoint expected;
    };
    // Unclamped, x is the item's centre less half the menu: 700 + 12 - 120 = 592, and y is 2 + 24
    // + 4 = 30. Near the right edge 1302 is pulled back to 1192, which keeps an 8-pixel margin. At
    // the bottom the menu would end at 1468, past 1032, so it goes above.
    const std::vector<Row> rows{
        {"middle of the first screen", QRect(700, 2, 24, 24), QPoint(592, 30)},
        {"near the right edge", QRect(1410, 2, 24, 24), QPoint(1440 - 240 - 8, 30)},
        {"near the left edge", QRect(4, 2, 24, 24), QPoint(8, 30)},
        {"left edge of the second screen", QRect(1444, 2, 24, 24), QPoint(1448, 30)},
        {"right edge of the second screen", QRect(3330, 2, 24, 24), QPoint(3360 - 240 - 8, 30)},
        {"a tray at the bottom: above the item", QRect(2000, 1040, 24, 24), QPoint(1892, 1040 - 4 - 400)},
        {"off every screen: centred, unclamped", QRect(5000, 0, 20, 20), QPoint(4890, 24)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StatusMenuPlacement::menuPosition(row.item, menu, screens), row.expected) << row.where;
    }
}

TEST(StatusMenuPlacementTest, ATrayWithoutGeometryAnchorsAtThePointer) {
    EXPECT_EQ(StatusMenuPlacement::itemFrame(QRect(10, 20, 24, 24), QPoint(500, 500)), QRect(10, 20, 24, 24));
    // Without a tray frame the item is a 22-pixel square around the pointer, so its corner is 500
    // - 11 = 489. An empty frame is treated as no frame.
    EXPECT_EQ(StatusMenuPlacement::itemFrame(std::nullopt, QPoint(500, 500)), QRect(489, 489, 22, 22));
    EXPECT_EQ(StatusMenuPlacement::itemFrame(QRect(), QPoint(11, 11)), QRect(0, 0, 22, 22));
}

}  // namespace
