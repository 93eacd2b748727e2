#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

namespace harlune::ui {

// The popover of a routing control: a pop-up window holding one editor, placed under the button
// that opened it, or above it when it does not fit below and there is more room above, and kept
// `screenMargin` inside the screen's available area. It closes on a click outside it and on
// Escape, and deletes itself (and so its editor) once closed. It follows its editor's size while
// open, so an editor that grows or shrinks (a route switched to custom, a device appearing) stays
// whole; it keeps the side it opened on and its edge next to the button, and changes size on the
// far side, away from the button. When the button moves (the panel laid out again), it moves with it.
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
    std::optional<Side> side_;  // chosen on the first placement
};

}  // namespace harlune::ui
