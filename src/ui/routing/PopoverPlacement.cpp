#include "ui/routing/PopoverPlacement.h"

#include <algorithm>

namespace harlune::ui {

PopoverPlacement::Result PopoverPlacement::place(QSize wanted, QRect anchor, QRect room, int gap,
                                                 std::optional<Side> current) {
    // Edges as coordinates, not QRect's right() and bottom(), which are one pixel short of them.
    const int roomBottom = room.y() + room.height();
    const int belowTop = std::max(anchor.y() + anchor.height() + gap, room.y());
    const int aboveBottom = std::min(anchor.y() - gap, roomBottom);
    const int spaceBelow = roomBottom - belowTop;
    const int spaceAbove = aboveBottom - room.y();
    const auto space = [&](Side side) { return side == Side::below ? spaceBelow : spaceAbove; };
    const auto fits = [&](Side side) { return wanted.height() <= space(side); };
    // The side stays while the popover fits there: switching sides as the editor changes size would
    // make it jump. Below is first; above when it fits only there, or fits nowhere and there is more
    // room above.
    Side side = current.value_or(Side::below);
    if (!current || !fits(side)) {
        if (fits(Side::below)) side = Side::below;
        else if (fits(Side::above)) side = Side::above;
        else side = spaceBelow >= spaceAbove ? Side::below : Side::above;
    }
    const QSize size(std::clamp(wanted.width(), 1, std::max(1, room.width())),
                     std::max(1, std::min(space(side), wanted.height())));
    const int top = side == Side::below ? belowTop : aboveBottom - size.height();
    const int centred = anchor.x() + anchor.width() / 2 - size.width() / 2;
    const int left = std::clamp(centred, room.x(), std::max(room.x(), room.x() + room.width() - size.width()));
    return {side, QRect(QPoint(left, top), size)};
}

}  // namespace harlune::ui
