#pragma once

#include <functional>
#include <optional>

#include <QPoint>
#include <QRect>

class QMenu;

namespace harlune::app {

// The application's one permanent presence: the icon in the desktop's tray. Main thread only.
class StatusItem {
public:
    enum class Click { left, right };

    virtual ~StatusItem() = default;

    // Every left or right click, with the item's rectangle and the time of that click (seconds on
    // the clock of the panel's outside-click monitor).
    std::function<void(Click click, QRect frame, double timestamp)> onClick;

    // Whether a tray shows the item now. Without one the item waits: a tray that starts later
    // (at login, often after the program) shows it then.
    virtual bool isInTray() const = 0;
    // The item's rectangle on screen, when the tray tells it. A click on a tray that does not gets
    // a small square at the pointer.
    virtual std::optional<QRect> frame() const = 0;
    // Pops `menu` up with its top-left corner at `position` and returns at once; the menu is
    // deleted once it closes.
    virtual void popUpMenu(QMenu* menu, QPoint position) = 0;
};

}  // namespace harlune::app
