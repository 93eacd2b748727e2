#pragma once

class QWheelEvent;

namespace harlune::ui {

// Counts the notches a wheel turned, keeping the part of a notch that a fine-grained wheel or a
// touchpad delivers in smaller deltas until it adds up. Up and left are positive, as for a slider.
class WheelNotches {
public:
    static constexpr int notch = 120;  // the angle delta of one notch, in eighths of a degree

    // Whole notches the event completes (negative for down or right).
    int take(const QWheelEvent& event);

private:
    int remainder_ = 0;
};

}  // namespace harlune::ui
