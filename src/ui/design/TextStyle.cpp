/*
 * Builds each text style's font once, on its first request, and returns a reference to that same
 * font on every later call.
 */
#include "ui/design/TextStyle.h"

#include "ui/design/HRFont.h"

namespace harlune::ui {

const QFont& TextStyle::headline() {
    static const QFont font = HRFont::system(13, QFont::Bold);
    return font;
}

const QFont& TextStyle::body() {
    static const QFont font = HRFont::system(13);
    return font;
}

const QFont& TextStyle::callout() {
    static const QFont font = HRFont::system(12);
    return font;
}

const QFont& TextStyle::caption() {
    static const QFont font = HRFont::system(10);
    return font;
}

}  // namespace harlune::ui
