#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetricsF>
#include <QImage>

#include "ui/design/TextStyle.h"
#include "ui/design/WrappingLabel.h"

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

// Centred text (the panel's empty states and prompts) wraps into lines of even length: no last
// word standing alone under a full line.
TEST(WrappingLabel, CentredTextWrapsIntoLinesOfEvenLength) {
    WrappingLabel label("Play audio to see apps here. Pin an app to keep it listed.");
    label.setFont(TextStyle::body());
    label.setAlignment(Qt::AlignHCenter);
    const QFontMetricsF metrics(label.font());
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance("Play audio to see apps here. Pin an app to keep it"))) + 2;
    label.resize(width, label.heightForWidth(width));
    const int lineHeight = static_cast<int>(std::ceil(metrics.height()));
    ASSERT_EQ(label.height() / lineHeight, 2) << "the same two lines as when wrapped greedily";

    QImage picture(label.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    label.render(&picture, {}, {}, QWidget::DrawChildren);
    // The width the ink of each line covers.
    std::vector<int> inked;
    for (int line = 0; line < 2; ++line) {
        int left = width;
        int right = -1;
        for (int y = line * lineHeight; y < (line + 1) * lineHeight && y < picture.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                if (qAlpha(picture.pixel(x, y)) == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        inked.push_back(right - left + 1);
    }
    EXPECT_GT(std::min(inked[0], inked[1]), 0.6 * std::max(inked[0], inked[1]));
    EXPECT_LT(inked[0], width - 20) << "the lines are narrower than the label";
}
