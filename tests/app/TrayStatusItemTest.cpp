#include <gtest/gtest.h>

#include "app/TrayStatusItem.h"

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

}  // namespace
