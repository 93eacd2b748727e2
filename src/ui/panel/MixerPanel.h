#pragma once

#include <functional>
#include <optional>

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

namespace harlune::ui {

// The floating window that holds the mixer view: frameless, above other windows, kept out of the
// taskbar and the pager and on every workspace (where the window manager follows the X11
// conventions), with a transparent background around the view's own rounded card and the dark
// palette whatever the desktop's theme. It has no title bar, so it moves when its background is
// dragged and resizes from its edges; a press there becomes a move or resize only once the pointer
// has gone the platform's drag distance with the button held, so a tap is a plain click. On X the
// presses and releases come where they were made however fast they follow one another
// (X11ButtonPlaces, which the application starts). Escape calls onCancel and nothing else; a
// close by the window system calls onClose once the panel is closing.
//
// An X server without a compositing manager shows transparent pixels as black: there the panel is
// cut to the shape of what the view draws (a window mask), at the cost of smooth corners.
class MixerPanel : public QWidget {
public:
    static constexpr QSize minimumPanelSize{440, 480};
    // How far in from the panel's edges a press resizes rather than moves it: the transparent
    // margin around the view's card (8) and as much again of the card itself, which stays when the
    // panel is cut to shape.
    static constexpr int resizeBorder = 16;
    // How far along an edge from a corner a press in that edge's border takes the corner: past the
    // card's rounded corner, so that a corner has as much to grip as an edge.
    static constexpr int cornerReach = 40;

    explicit MixerPanel(QWidget* content);

    std::function<void()> onCancel;
    std::function<void()> onClose;

    // The edges a press at `local` resizes; none in the interior, which moves the panel.
    Qt::Edges resizeEdges(QPoint local) const;

    // The least size of the panel and of its content with it: minimumPanelSize, unless the screen
    // leaves less room (the content's list scrolls then).
    void setLeastSize(QSize least);

    // Whether the panel is cut to the shape of its content (see above).
    bool isShaped() const { return shaped_; }

    // Where the last click on the panel ended, on the screen: what a control's click opens belongs
    // there, wherever the pointer went since. None after a key was pressed.
    std::optional<QPoint> lastClickAt() const { return clickedAt_; }

protected:
    // The window sees every pointer event before its widgets: over the edges it shows the resize
    // cursor and takes the press for a resize, whatever control lies under it; it starts the move
    // or resize of a press once the pointer has gone far enough, and follows one that the window
    // system did not take over.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // A press on the background or an edge, until its release.
    struct Press {
        Qt::Edges edges;  // none: a move
        QPoint pressedAt;
    };
    // The move or resize of that press, once the pointer went far enough, while the window system
    // has not taken it over.
    struct Drag {
        Press press;
        QRect startFrame;
    };

    void updateShape();
    // Starts the move or resize of the pending press, the pointer being at `globalPosition`.
    void beginDrag(QPointF globalPosition);
    // Gives the press's move or resize to the window system; false where it does not take it.
    bool handOverDrag(const Press& press);
    // Takes back the move or resize handed over, whose release came here (see moveResizeRequested_).
    void cancelMoveResize();
    void followDrag(QPointF globalPosition);
    void updateCursor(QPoint local);

    QWidget* const content_;
    bool shaped_ = false;
    std::optional<Press> press_;
    std::optional<Drag> drag_;
    // The window manager was asked to move or resize the panel since the last press. Its release
    // then goes to the window manager; when it comes here instead, the window manager started after
    // the button was up and would never end the move.
    bool moveResizeRequested_ = false;
    std::optional<QPoint> clickedAt_;
};

}  // namespace harlune::ui
