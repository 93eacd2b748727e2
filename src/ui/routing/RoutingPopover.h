#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

namespace harlune::ui {

// The popover of a routing control: a pop-up window holding one editor, placed under the button
// that opened it, or above it when it does not fit below and there is more room above, and kept
// `screenMargin` inside the screen's available area. It never covers the button. It closes on a
// click outside it and on Escape, and deletes itself (and so its editor) once closed. It follows
// its editor's size while open (a route switched to custom, a device appearing): it keeps its side
// and its edge next to the button, changing size on the far side, while the editor fits there;
// an editor grown past the room on that side goes over to the other side when it fits there.
// Where it fits on neither, it takes the side with more room, as tall as that room, and the
// editor scrolls inside it. When the button moves (the panel laid out again), it moves with it.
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

    enum class Side { below, above };

    QWidget* content_;
    QPointer<QWidget> anchor_;
    QSize wanted_;              // the editor's whole size, with the border
    std::optional<Side> side_;  // chosen on the first placement, changed only when it no longer fits
};

}  // namespace harlune::ui
