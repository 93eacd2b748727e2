#pragma once

#include <vector>

class QWidget;

namespace harlune::ui {

// The keyboard order of a view: its controls as a reader meets them. The layouts are walked from
// the outermost in (a column top to bottom, a row left to right, a stack's pages in turn), so Tab
// moves as the eye does, also through a list that adds, removes or reorders its rows. Widgets that
// no layout places (a scroll area's content) come after their parent's laid-out children; windows
// of their own (popovers) are not part of it. The order is read from the widgets as they stand at
// each call, so it cannot lag behind a change (Qt's own focus chain follows creation order).

// The widgets under `root` that Tab may stop on, in reading order, hidden and disabled ones
// included.
std::vector<QWidget*> tabStopsInReadingOrder(QWidget* root);

// The stop Tab (`forward`) or Shift+Tab reaches from `from`, round at the ends; only stops that
// show and are enabled count. From a widget that is no stop (the window, a list clicked into), the
// first or last stop inside it, else the first or last of all. None when nothing can take the focus.
QWidget* nextInReadingOrder(QWidget* root, QWidget* from, bool forward);

// Scrolls every scroll area around `widget` so that it shows.
void revealInScrollAreas(QWidget* widget);

}  // namespace harlune::ui
