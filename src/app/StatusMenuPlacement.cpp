/*
 * Works out, from rectangles alone and with nothing stored, the menu's corner and the square that
 * stands in for an icon whose place is unknown.
 */
#include "app/StatusMenuPlacement.h"

#include <algorithm>

namespace harlune::app {

QPoint StatusMenuPlacement::menuPosition(const QRect& item, QSize menu, const std::vector<Screen>& screens) {
    const QPointF centre = QRectF(item).center();
    int x = int(centre.x() - menu.width() / 2.0);
    int y = item.y() + item.height() + itemGap;
    const auto screen = std::find_if(screens.begin(), screens.end(),
                                     [&](const Screen& s) { return QRectF(s.frame).contains(centre); });
    if (screen != screens.end()) {
        const QRect& visible = screen->visible;
        const int right = visible.x() + visible.width();
        // The left margin is applied last, so a menu too wide for the visible area starts at that
        // margin and runs over on the right.
        x = std::max(visible.x() + screenMargin, std::min(x, right - menu.width() - screenMargin));
        // For an item at y 976, 24 high, on a visible area of 0 to 1000, a menu 300 high would
        // start at 1004, so it opens at 976 - 4 - 300 = 672. Without room above either, it stays
        // below.
        if (y + menu.height() > visible.y() + visible.height() && item.y() - itemGap - menu.height() >= visible.y()) {
            y = item.y() - itemGap - menu.height();
        }
    }
    return {x, y};
}

QRect StatusMenuPlacement::itemFrame(const std::optional<QRect>& trayGeometry, QPoint pointer) {
    if (trayGeometry && trayGeometry->isValid() && !trayGeometry->isEmpty()) return *trayGeometry;
    return {pointer.x() - pointerAnchorSize / 2, pointer.y() - pointerAnchorSize / 2, pointerAnchorSize,
            pointerAnchorSize};
}

}  // namespace harlune::app
