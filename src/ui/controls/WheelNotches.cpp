#include "ui/controls/WheelNotches.h"

#include <cstdlib>

#include <QWheelEvent>

namespace harlune::ui {

int WheelNotches::take(const QWheelEvent& event) {
    const QPoint angle = event.angleDelta();
    // Qt reports a turn to the right as a negative x; a slider grows to the right.
    int delta = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : -angle.x();
    if (event.inverted()) delta = -delta;  // follow the wheel itself, not the desktop's "natural" scrolling
    remainder_ += delta;
    const int notches = remainder_ / notch;
    remainder_ -= notches * notch;
    return notches;
}

}  // namespace harlune::ui
