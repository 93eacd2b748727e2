#pragma once

class QWidget;

namespace harlune::ui {

// Marks a decorative widget (an icon tile, an empty state's symbol) as hidden from assistive
// technology, which skips what reports itself invisible. Call it before the widget is shown.
void hideFromAccessibility(QWidget* widget);
bool isHiddenFromAccessibility(const QWidget* widget);

}  // namespace harlune::ui
