#include <gtest/gtest.h>

#include "app/TrayStatusItem.h"
#include "ui/support/GeometryPrinters.h"

using harlune::app::StatusItem;
using harlune::app::TrayStatusItem;

namespace {

// A tray reports the second press of two quick clicks as a double click alone: dropping it made
// two clicks open the panel and leave it open.
TEST(TrayStatusItemTest, EveryLeftPressIsAClickAndOnlyTheRightButtonOpensTheMenu) {
    using Click = std::optional<StatusItem::Click>;
    EXPECT_EQ(TrayStatusItem::clickFor(QSystemTrayIcon::Trigger), Click(StatusItem::Click::left));
    EXPECT_EQ(TrayStatusItem::clickFor(QSystemTrayIcon::DoubleClick), Click(StatusItem::Click::left));
    EXPECT_EQ(TrayStatusItem::clickFor(QSystemTrayIcon::Context), Click(StatusItem::Click::right));
    EXPECT_EQ(TrayStatusItem::clickFor(QSystemTrayIcon::MiddleClick), Click());
    EXPECT_EQ(TrayStatusItem::clickFor(QSystemTrayIcon::Unknown), Click());
}


// Before a tray embeds the icon its window stands at the origin; taken for the icon's place, it
// opened the first-run panel at the top-left corner.
TEST(TrayStatusItemTest, AnIconAtTheOriginHasNoPlaceYet) {
    using Frame = std::optional<QRect>;
    EXPECT_EQ(TrayStatusItem::placedFrame(QRect(0, 0, 22, 22)), Frame()) << "not yet embedded";
    EXPECT_EQ(TrayStatusItem::placedFrame(QRect()), Frame()) << "no window";
    EXPECT_EQ(TrayStatusItem::placedFrame(QRect(1417, 1, 22, 22)), Frame(QRect(1417, 1, 22, 22))) << "top right";
    EXPECT_EQ(TrayStatusItem::placedFrame(QRect(0, 874, 22, 22)), Frame(QRect(0, 874, 22, 22))) << "bottom left";
}

}  // namespace
