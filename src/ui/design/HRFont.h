#pragma once

#include <QFont>

namespace harlune::ui {

// Font tokens: the system font at sizes in logical pixels. Each is made once and shared.
struct HRFont {
    static const QFont& title();     // 13 semibold: panel title, empty-state titles
    static const QFont& rowTitle();  // 13 semibold: names of cards, applications, devices
    static const QFont& caption();   // 11 medium: secondary texts, segment titles, switch labels
    static const QFont& micro();     // 10 semibold: pill texts, small row labels
    static const QFont& value();     // 11 medium, digits of equal width: numeric read-outs

    // The system font at `pixelSize`, for the few texts and symbols sized outside the tokens.
    static QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
};

}  // namespace harlune::ui
