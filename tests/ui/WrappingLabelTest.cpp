#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetricsF>

#include "ui/TextStyle.h"
#include "ui/WrappingLabel.h"

using namespace harlune::ui;

TEST(WrappingLabel, WrapsBetweenWordsAndInsideAWordTooLongForALine) {
    struct Case {
        QString text;
        int width;
        int lines;
    };
    const QFontMetricsF metrics(TextStyle::body());
    const int lineWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance("Conference Room Ceiling"))) + 2;
    const std::vector<Case> cases{
        {"Built-in", lineWidth, 1},
        {"Conference Room Ceiling Speaker Array", lineWidth, 2},
        // No place to break at all: the letters that do not fit go onto the next lines.
        {"Thunderbolt_Audio_Interface_Rack_Unit_07_Second_Floor_East", lineWidth, 3},
    };
    for (const Case& test : cases) {
        WrappingLabel label(test.text);
        label.setFont(TextStyle::body());
        const int lineHeight = static_cast<int>(std::ceil(metrics.height()));
        EXPECT_NEAR(label.heightForWidth(test.width), test.lines * lineHeight, test.lines) << test.text.toStdString();
        // However long the text, the label lets its layout narrow it to a few letters.
        EXPECT_LE(label.minimumSizeHint().width(), metrics.horizontalAdvance('W') * 4 + 1);
    }
}
