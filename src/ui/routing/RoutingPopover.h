#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "ui/routing/PopoverPlacement.h"

namespace harlune::ui {

// The popover of a routing control: a pop-up window holding one editor, placed beside the button
// that opened it (see PopoverPlacement) and kept `screenMargin` inside the screen's available
// area. It closes on a click outside it and on Escape, and deletes itself (and so its editor) once
// closed. It follows its editor's size while open (a route switched to custom, a device
// appearing): it keeps its side and its edge next to the button, changing size on the far side,
// while the editor fits there; an editor grown past the room on that side goes over to the other
// side when it fits there. When the button moves (the panel laid out again), it moves with it.
//
// The anchor is its parent widget: the popover inherits the anchor's palette, font and theme.
class RoutingPopover : public QWidget {
public:
    RoutingPopover(QWidget* content, QWidget* anchor);

    // Sizes to the editor, places under the anchor and shows.
    void open();
    QWidget* content() const { return content_; }

    // Gap between the anchor's edge and the popover.
    static constexpr int gap = 4;
    // Least distance to the edges of the screen's available area.
    static constexpr int screenMargin = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToContent();
    void place();

    QWidget* content_;
    QPointer<QWidget> anchor_;
    QSize wanted_;              // the editor's whole size, with the border
    std::optional<PopoverPlacement::Side> side_;  // chosen on the first placement, changed only when it no longer fits
};

}  // namespace harlune::ui
