#pragma once

#include <QFont>

namespace harlune::ui {

// The desktop's standard text styles, which the design names apart from the HRFont tokens: the
// body of controls, popover headlines and their explanatory lines. Sizes in logical pixels.
struct TextStyle {
    static const QFont& headline();  // 13 bold
    static const QFont& body();      // 13 regular
    static const QFont& callout();   // 12 regular
    static const QFont& caption();   // 10 regular
};

}  // namespace harlune::ui
