#pragma once

#include <optional>

#include <QPoint>
#include <QRect>

namespace harlune::ui {

// What a left click on the status item does to the panel. A click on the status item while the
// panel is open first reaches the outside-click monitor (the pointer left the panel), so the
// monitor records that mouse-down and the status item's click reads it back: the panel's
// visibility when the mouse went down decides, not the visibility once the click arrives.
//
// Every time stamp here is in seconds on one monotonic clock (timestampNow).
struct StatusItemPlacement {
    // The last mouse-down the outside-click monitor saw.
    struct MouseDown {
        QPoint location;  // the pointer, in Qt's global coordinates
        double timestamp = 0;
        bool wasVisible = false;  // the panel was visible when the mouse went down
        bool operator==(const MouseDown&) const = default;
    };

    // A record older than this, at the click, no longer speaks for it.
    static constexpr double recordLifetime = 3.0;

    enum class ClickAction { show, hide };

    // `wasHidden`: there is no panel, or it is not visible. Without a record, a time stamp or an
    // anchor the present visibility decides; so it does when the record is older than
    // recordLifetime, stamped after the click, or was taken outside the anchor.
    static ClickAction clickAction(bool wasHidden, const std::optional<MouseDown>& record,
                                   const std::optional<QRect>& anchor, std::optional<double> timestamp);

    // Seconds since the system started, counting through sleep: the clock of the monitor's records,
    // and so the clock whose reading the status item passes with its click.
    static double timestampNow();
};

}  // namespace harlune::ui
