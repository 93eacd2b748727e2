#pragma once

#include "ui/design/HRMotion.h"

class QWidget;

namespace harlune::ui {

// How a view enters and leaves: fading, and growing from (or shrinking to) `scale` of its size
// anchored at its top centre; a scale of 1 is a plain fade. Nothing happens under Reduce Motion.

// Brings `widget` in over `motion`. It draws normally again once the transition ends.
void transitionIn(QWidget* widget, const HRMotion& motion, double scale = 1);

// Plays `widget` out over `motion` as a picture of it standing where it was, over its siblings, so
// the caller can hide or remove the widget at once. The picture goes when the transition ends.
void transitionOut(QWidget* widget, const HRMotion& motion, double scale = 1);

}  // namespace harlune::ui
