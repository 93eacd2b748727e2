#pragma once

#include <QScrollArea>

namespace harlune::ui {

// Holds a view that fills it. Given less height than the view's layout needs at its width (every
// piece at least its own least height), the view keeps that height and scrolls instead, by the
// wheel and as the keyboard focus moves into the hidden part; no scroll bar shows. So a column
// whose last piece gives way to the pieces above it (a list under fixed cards) is squeezed only as
// far as that piece can give, and never overlaps.
class OverflowScrollArea : public QScrollArea {
public:
    explicit OverflowScrollArea(QWidget* view, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The least height the view needs at `width`.
    int neededHeight(int width) const;

    // Once the view needs more height than the area has, it gets `reserve` more, which the piece
    // of it that gives way takes: a view that scrolls anyway scrolls far enough to show some of
    // that piece (a list under the cards) rather than none. 0 by default.
    void setScrollReserve(int reserve);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeView();

    int reserve_ = 0;
};

}  // namespace harlune::ui
