/*
 * Fixes how a stored string becomes a theme, which themes share colours, how the standard theme
 * follows the application's palette, and the brand mark's proportions and accessibility state. The
 * colours come from free functions that take the theme, so they can be compared without a widget.
 * The palette is shared by the whole application, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QPalette>

#include "ui/design/HRAppearance.h"
#include "ui/design/HRBrandMark.h"

using namespace harlune::ui;

TEST(HRAppearance, StoredRawValuesResolveExactlyAndEverythingElseIsStandard) {
    // The match is exact and case-sensitive, so "Midnight" falls back to standard. What gets
    // stored must be the text of toString, not a title meant for display.
    const std::vector<std::pair<std::optional<std::string>, HRAppearance>> cases{
        {std::nullopt, HRAppearance::standard},  {"", HRAppearance::standard},
        {"Default", HRAppearance::standard},     {"Midnight", HRAppearance::standard},
        {"sepia", HRAppearance::standard},       {"default", HRAppearance::standard},
        {"classic", HRAppearance::classic},      {"midnight", HRAppearance::midnight},
        {"original", HRAppearance::original},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(resolveStoredAppearance(stored), expected) << stored.value_or("<absent>");
    }
    for (HRAppearance appearance : allAppearances) {
        // Parsing must undo toString for each theme, or a saved choice would be lost when it's
        // read back.
        EXPECT_EQ(parseAppearance(toString(appearance)), appearance);
    }
    EXPECT_EQ(title(HRAppearance::standard), "Default");
}

TEST(HRAppearance, ClassicAndOriginalShareEveryColourAndMidnightSharesStandardsWhites) {
    const QRectF strip(0, 0, 100, 10);
    auto stops = [&](HRAppearance a) { return accentGradient(a, strip).stops(); };
    EXPECT_EQ(accent(HRAppearance::classic), accent(HRAppearance::original));
    EXPECT_EQ(tint(HRAppearance::classic), tint(HRAppearance::original));
    EXPECT_EQ(stops(HRAppearance::classic), stops(HRAppearance::original));
    EXPECT_NE(accent(HRAppearance::classic), tint(HRAppearance::classic)) << "blue to teal";

    EXPECT_EQ(accent(HRAppearance::midnight), tint(HRAppearance::midnight)) << "one flat periwinkle";
    // Each token is a colour function, called with the theme.
    for (auto token : {controlFill, tileFill, selectedFill, tileStroke}) {
        EXPECT_EQ(token(HRAppearance::midnight), token(HRAppearance::standard));
        EXPECT_EQ(token(HRAppearance::classic), token(HRAppearance::original));
    }
    EXPECT_EQ(selectedFill(HRAppearance::classic), QColor::fromRgbF(0.12f, 0.79f, 0.76f, 0.20f));
    EXPECT_EQ(tileStroke(HRAppearance::standard), QColor::fromRgbF(1, 1, 1, 0.12f));
    for (HRAppearance a : allAppearances) EXPECT_EQ(warning(a), QColor::fromRgbF(1.0f, 0.72f, 0.18f));
}

TEST(HRAppearance, StandardFollowsTheDesktopAccentAsItChanges) {
    const QPalette saved = QGuiApplication::palette();
    // Two colours in turn, because an accent read once and then kept would pass the first round
    // and fail the second.
    for (const QColor accentColour : {QColor(200, 40, 120), QColor(20, 160, 90)}) {
        QPalette palette = saved;
        palette.setColor(QPalette::Highlight, accentColour);
        QGuiApplication::setPalette(palette);
        EXPECT_EQ(accent(HRAppearance::standard), accentColour);
        EXPECT_EQ(tint(HRAppearance::standard), accentColour);
        const auto gradient = accentGradient(HRAppearance::standard, QRectF(0, 0, 10, 10)).stops();
        // Equal ends make the gradient a flat colour.
        EXPECT_EQ(gradient.front().second, accentColour);
        EXPECT_EQ(gradient.back().second, accentColour);
    }
    QGuiApplication::setPalette(saved);
}

TEST(HRBrandMark, CornerAndSymbolInsetAreAFifthOfTheWidth) {
    // 26 ÷ 5 = 5.2, and an inset of 5.2 on both sides leaves 26 − 10.4 = 15.6 for the symbol.
    EXPECT_DOUBLE_EQ(HRBrandMark::cornerRadius(26), 5.2);
    EXPECT_EQ(HRBrandMark::symbolRect(QRectF(0, 0, 26, 26)), QRectF(5.2, 5.2, 15.6, 15.6));
}

TEST(HRBrandMark, IsHiddenFromAssistiveTechnology) {
    QWidget header;
    auto* mark = new HRBrandMark(&header);
    mark->resize(26, 26);
    // The header is shown so that the invisible state below can't come merely from a window that
    // isn't on screen.
    header.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(mark);
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible);
}
