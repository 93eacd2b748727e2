#pragma once

#include <qwindowdefs.h>

#include "ui/panel/OutsideClickMonitor.h"

namespace harlune::ui {

// The outside-click monitor on Qt, in one of two forms.
//
// On X11 it sees every mouse-button press on the display (X11PressWatch) and reports those that
// are not on one of this application's windows: the panel, its menus and popovers, alerts. The
// tray icon is not among them: its window lives inside the tray, and a press on it is reported so
// that the status item's click can tell what the press saw (StatusItemPlacement::clickAction).
// A press on the panel, to move or resize it or on an empty spot, reports nothing, also when the
// pointer has left the panel by the time the press is handled; neither does a window of another
// program taking the focus without a click.
//
// Where Qt gives no such view (Wayland, the offscreen platform), a report is the moment the
// application as a whole stops being active, with the pointer where it is then: a click on another
// client's window takes the focus from this one. Focus moving to one of this application's own
// windows reports nothing. Where the window system does not move focus on a click, or a window
// manager's own move of the panel deactivates it, this form errs: it misses the click, or takes
// the move for one.
class QtOutsideClickMonitor final : public OutsideClickMonitor {
public:
    std::optional<platform::Subscription> install(Handler handler) override;

    // Whether `point` (Qt's global coordinates) lies on a visible window of this application that
    // is not embedded in another program's (the tray icon).
    static bool onOwnWindow(QPoint point);
    // Whether the native window `id` is, or lies in, such a window.
    static bool isOwnWindow(WId id);

private:
    static bool isOwn(const QWindow& topLevel);
};

}  // namespace harlune::ui
