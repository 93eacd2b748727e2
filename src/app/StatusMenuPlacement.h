#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace harlune::app {

// Where the status item's menu opens and what the panel is anchored to, as pure functions. Qt's
// global coordinates: logical pixels, origin at the top left, y growing downwards.
struct StatusMenuPlacement {
    // The menu keeps this far inside the screen's visible area, and opens this far from the item.
    static constexpr int screenMargin = 8;
    static constexpr int itemGap = 4;
    // The anchor given to a click on a tray that does not say where its icon is.
    static constexpr int pointerAnchorSize = 22;

    struct Screen {
        QRect frame;
        QRect visible;  // without the desktop's panels and docks
    };

    // The menu's top-left corner: centred under the item, `itemGap` below it, kept `screenMargin`
    // inside the visible area of the first screen whose frame holds the item's centre. A menu
    // with no room below the item (a tray at the bottom of the screen) opens above it instead.
    static QPoint menuPosition(const QRect& item, QSize menu, const std::vector<Screen>& screens);

    // The status item's rectangle: the tray's when it tells one, else a small square centred on
    // the pointer.
    static QRect itemFrame(const std::optional<QRect>& trayGeometry, QPoint pointer);
};

}  // namespace harlune::app
