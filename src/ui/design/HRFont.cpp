#include "ui/design/HRFont.h"

#include <QGuiApplication>

namespace harlune::ui {

QFont HRFont::system(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

const QFont& HRFont::title() {
    static const QFont font = system(13, QFont::DemiBold);
    return font;
}

const QFont& HRFont::rowTitle() {
    static const QFont font = system(13, QFont::DemiBold);
    return font;
}

const QFont& HRFont::caption() {
    static const QFont font = system(11, QFont::Medium);
    return font;
}

const QFont& HRFont::micro() {
    static const QFont font = system(10, QFont::DemiBold);
    return font;
}

const QFont& HRFont::value() {
    // Qt 6.4 cannot ask a font for tabular figures; the desktop's sans-serif fonts (DejaVu, Noto,
    // Cantarell) draw their default digits at one width, so read-outs do not jitter.
    static const QFont font = system(11, QFont::Medium);
    return font;
}

}  // namespace harlune::ui
