#pragma once

#include <functional>
#include <optional>

#include <QPoint>

#include "platform/dispatch/Subscription.h"

namespace harlune::ui {

// Tells the panel's controller that the user pressed a mouse button outside the application's
// windows (the status item's icon counts as outside: its own click decides). Main thread only.
// The controller installs it while the panel is shown and ends the subscription when the panel
// hides.
class OutsideClickMonitor {
public:
    struct Click {
        QPoint location;         // the pointer, in Qt's global coordinates
        double timestamp = 0;    // StatusItemPlacement::timestampNow()'s clock
    };
    using Handler = std::function<void(const Click&)>;

    virtual ~OutsideClickMonitor() = default;

    // Reports every outside click to `handler` until the returned subscription ends; none when
    // this desktop gives no way to watch (the next install tries again).
    virtual std::optional<platform::Subscription> install(Handler handler) = 0;
};

}  // namespace harlune::ui
