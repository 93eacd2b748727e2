#pragma once

#include "ui/panel/OutsideClickMonitor.h"

namespace harlune::ui {

// The outside-click monitor on Qt. Qt sees no mouse event of another client, but a click on
// another client's window takes the keyboard focus from this application: a report is the moment
// the application as a whole stops being active, with the pointer where it is then. Alerts, menus
// and popovers are windows of this application, so focus moving to them reports nothing. Where the
// window system does not move focus on a click (or would not give it to the panel) nothing is
// reported, and the panel stays open until it is hidden otherwise.
class QtOutsideClickMonitor final : public OutsideClickMonitor {
public:
    std::optional<platform::Subscription> install(Handler handler) override;
};

}  // namespace harlune::ui
