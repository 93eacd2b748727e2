#include "ui/panel/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace harlune::ui {

std::optional<std::size_t> PanelPlacement::screenForAnchor(const std::vector<Screen>& screens, QPoint pointer,
                                                           const std::optional<QRect>& anchor,
                                                           std::optional<std::size_t> primary) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(pointer)) return i;
    }
    if (anchor) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].frame.intersects(*anchor)) return i;
        }
    }
    if (primary && *primary < screens.size()) return primary;
    if (!screens.empty()) return 0;
    return std::nullopt;
}

QSize PanelPlacement::room(const Screen& screen) {
    return (screen.visible.size() - QSize(2 * edgeMargin, 2 * edgeMargin)).expandedTo(QSize(1, 1));
}

QSize PanelPlacement::fittedSize(QSize current, const Screen& screen) {
    return current.boundedTo(room(screen));
}

QSize PanelPlacement::leastSize(QSize minimum, QSize current, const Screen& screen) {
    return minimum.boundedTo(current).boundedTo(room(screen));
}

QPoint PanelPlacement::origin(QSize size, const std::optional<QRect>& anchor, const Screen& screen) {
    // Edges as coordinates, not QRect's right() and bottom(), which are one pixel short of them.
    const QRect& visible = screen.visible;
    const int left = visible.x();
    const int right = visible.x() + visible.width();
    const int top = visible.y();
    const int bottom = visible.y() + visible.height();

    const bool anchored = anchor && anchor->intersects(screen.frame);
    int x = right - size.width();
    if (anchored) x = static_cast<int>(std::lround(anchor->x() + anchor->width() / 2.0 - size.width() / 2.0));
    if (x <= left + edgeMargin) x = left + edgeMargin;
    x = std::min(x, right - size.width() - edgeMargin);

    // A tray at the bottom of the screen: the panel rises from it rather than opening a screen away.
    const bool anchorInLowerHalf =
        anchored && 2 * anchor->y() + anchor->height() > 2 * screen.frame.y() + screen.frame.height();
    const int bottomAligned = bottom - size.height() - edgeMargin;
    // A panel taller than the visible area (one left lower than both margins) keeps its top, with
    // the header's buttons, on the screen.
    const int y = std::max(top, anchorInLowerHalf ? bottomAligned : std::min(top + edgeMargin, bottomAligned));
    return {x, y};
}

}  // namespace harlune::ui
