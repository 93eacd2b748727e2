#pragma once

#include <functional>
#include <optional>

#include <QRect>

#include "ui/HRAppearance.h"

namespace harlune::app {

// The floating panel as the shell drives it: the window controller's operations that the status
// item, the status menu, the alerts and the mixer's state use. The application's is the window
// controller (WindowControllerPanel); the shell's tests record the calls instead. Rectangles are in
// Qt's global coordinates. Main thread only.
class ShellPanel {
public:
    virtual ~ShellPanel() = default;

    // Shows the panel under the anchor (the status item's rectangle), or where the window
    // controller puts a panel without one.
    virtual void show(const std::optional<QRect>& anchor) = 0;
    virtual void toggle(const std::optional<QRect>& anchor) = 0;
    virtual bool isVisible() const = 0;
    // A left click on the status item, with its time stamp on the outside-click monitor's clock.
    virtual void handleStatusItemClick(const std::optional<QRect>& anchor, std::optional<double> timestamp) = 0;
    // Forgets the mouse-down the outside-click monitor recorded last.
    virtual void clearOutsideMouseDown() = 0;
    // While set, a click outside does not hide the panel.
    virtual void setSuppressAutoHide(bool suppress) = 0;
    virtual void setStatusItemFrameProvider(std::function<std::optional<QRect>()> provider) = 0;
    // The theme just stored: an open panel redraws in it at once.
    virtual void setAppearance(ui::HRAppearance appearance) = 0;
    // Another copy of the program asked this one to come forward: a visible panel is raised.
    virtual void raise() = 0;
};

}  // namespace harlune::app
