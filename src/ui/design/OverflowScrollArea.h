#pragma once

#include <QScrollArea>

namespace harlune::ui {

// Holds a view that fills it. Given less height than the view's layout needs at its width (every
// piece at least its own least height), the view keeps that height and scrolls instead, by the
// wheel and as the keyboard focus moves into the hidden part; no scroll bar shows. So a column
// whose last piece gives way to the pieces above it (a list under fixed cards) is squeezed only as
// far as that piece can give, and never overlaps.
//
// How far the area itself may be squeezed is its `Keeps`: to nothing, so that what holds it never
// scrolls on its account; to the tallest piece of the view, so that any one piece (a card of a
// list) can be seen whole; or not at all, so that the whole view is always seen and what holds the
// area scrolls instead.
//
// An area that keeps its tallest piece unfolds while an area around it scrolls: it then keeps its
// whole view, so that one scroll serves the whole column, rather than a list scrolling inside a
// page that scrolls, cut off at the page's edge wherever it stood.
class OverflowScrollArea : public QScrollArea {
    // Its own meta-object, so that finding the areas inside one finds only these, not every
    // scroll area (a routing list among them).
    Q_OBJECT

public:
    enum class Keeps { nothing, tallestPiece, whole };

    explicit OverflowScrollArea(QWidget* view, Keeps keeps = Keeps::nothing, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The least height the view needs at `width`.
    int neededHeight(int width) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The least height the area keeps at `width`, as its `Keeps` says.
    int keptHeight(int width) const;
    // The margins of the view's layout and its tallest piece at `width`.
    int tallestPieceHeight(int width) const;
    void placeView();
    void setUnfolded(bool unfolded);
    // The areas in the view that this one holds directly.
    QList<OverflowScrollArea*> innerAreas() const;

    const Keeps keeps_;
    int keptHeight_ = 0;  // as last reported to the layout around
    bool unfolded_ = false;
    int unfoldedExtra_ = 0;  // what unfolding added to keptHeight_
};

}  // namespace harlune::ui
