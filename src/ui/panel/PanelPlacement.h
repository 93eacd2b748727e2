#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace harlune::ui {

// Where the panel goes and how large it may be, as pure functions of the screens, the pointer and
// the status item's rectangle. Everything is in Qt's global coordinates: logical pixels, origin at
// the top left of the virtual desktop, y growing downwards.
struct PanelPlacement {
    // The gap kept between the panel and the edges of a screen's visible area.
    static constexpr int edgeMargin = 12;

    struct Screen {
        QRect frame;    // the whole screen
        QRect visible;  // the screen without the desktop's panels and docks
        bool operator==(const Screen&) const = default;
    };

    // The screen the panel opens on: the first whose frame holds the pointer, else the first whose
    // frame meets the anchor, else the primary one, else the first; none only without screens.
    static std::optional<std::size_t> screenForAnchor(const std::vector<Screen>& screens, QPoint pointer,
                                                      const std::optional<QRect>& anchor,
                                                      std::optional<std::size_t> primary);

    // The room for the panel on `screen`: its visible area less both margins.
    static QSize room(const Screen& screen);

    // The panel's size on `screen`: each dimension the smaller of `current` and the room. It only
    // ever shrinks; a larger screen never enlarges it again.
    static QSize fittedSize(QSize current, const Screen& screen);

    // The least size the panel may take on `screen`: `minimum` where the room and the panel's
    // `current` size are as large, else as small as they are. A screen smaller than the minimum
    // shrinks the panel past it (its list scrolls), and a panel shrunk so keeps its size on a
    // larger screen until the user resizes it.
    static QSize leastSize(QSize minimum, QSize current, const Screen& screen);

    // The panel's top-left corner for a panel of `size`: centred under an anchor that meets the
    // screen's frame, else at the visible area's right edge; kept 12 from the left and right edges;
    // its top 12 below the visible area's top, unless it is too tall, when its bottom sits 12 above
    // the visible area's bottom; its bottom 12 above the visible area's bottom whenever that anchor's
    // centre lies in the lower half of the screen's frame; but its top never above the visible
    // area's top.
    static QPoint origin(QSize size, const std::optional<QRect>& anchor, const Screen& screen);
};

}  // namespace harlune::ui
