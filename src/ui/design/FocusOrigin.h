#pragma once

class QFocusEvent;
class QWidget;

namespace harlune::ui {

// Where a control's keyboard focus came from. Focus from the keyboard (Tab, Backtab, a shortcut)
// shows a focus ring; any focus the user gave (also a click, or the program acting for the user)
// lets the wheel in. The focus a window hands its first control when it opens was nobody's choice
// and does neither. A window that comes back to the front, or a control that gets the focus back
// when a popup it opened closes, keeps the origin it had.
class FocusOrigin {
public:
    // Called from the control's focusInEvent().
    void focusIn(const QFocusEvent& event);
    // Called when the pointer presses the control, which may hold the focus already.
    void pressed();

    bool ringVisible(const QWidget& control) const;
    bool givenByUser(const QWidget& control) const;

private:
    enum class Origin { none, keyboard, pointer, program };
    Origin origin_ = Origin::none;
};

}  // namespace harlune::ui
