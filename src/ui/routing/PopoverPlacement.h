#pragma once

#include <optional>

#include <QRect>
#include <QSize>

namespace harlune::ui {

// Where a routing popover goes beside the button that opened it, as a pure function of the
// popover's wanted size, the button's rectangle and the room on the button's screen (its available
// area less the popover's margin), all in global coordinates. The popover never covers the button
// and never leaves the room: below the button, or above it when it does not fit below and there is
// more room above; the side it is on stays while it fits there. Where it fits on neither side it
// takes the side with more room, as tall as that room (its editor scrolls). It is centred on the
// button and slides along the edge it would cross, and is never wider than the room. A button
// reaching past the room (a panel dragged under the desktop's bar) counts only the room's part.
struct PopoverPlacement {
    enum class Side { below, above };

    struct Result {
        Side side;
        QRect frame;
        bool operator==(const Result&) const = default;
    };

    // `gap`: between the button's edge and the popover. `current`: the side the popover is on,
    // none on its first placement. With no room at all on either side (a button as tall as the
    // room) the popover is one pixel high, beside the button on the side with more room.
    static Result place(QSize wanted, QRect anchor, QRect room, int gap, std::optional<Side> current);
};

}  // namespace harlune::ui
