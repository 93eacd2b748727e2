#pragma once

#include "ui/HRMotion.h"

class QWidget;

namespace harlune::ui {

// Brings `widget` in from transparent over `motion` (a new card, a section switched to); nothing
// under Reduce Motion. The widget draws normally again once the fade ends.
void fadeIn(QWidget* widget, const HRMotion& motion);

}  // namespace harlune::ui
