#include "ui/design/OverflowScrollArea.h"

#include <algorithm>

#include <QEvent>
#include <QLayout>

namespace harlune::ui {

namespace {

// The height `item` takes at `width`, as a column lays it out when it has room.
int naturalHeight(const QLayoutItem& item, int width) {
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

}  // namespace

OverflowScrollArea::OverflowScrollArea(QWidget* view, Keeps keeps, QWidget* parent) : QScrollArea(parent), keeps_(keeps) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);  // the view's controls take the focus, never the area
    setWidgetResizable(false);    // placed here: as tall as the area, or as the view needs
    setWidget(view);
    viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);  // setWidget() turns it on
    view->installEventFilter(this);
}

QSize OverflowScrollArea::sizeHint() const {
    return widget() ? widget()->sizeHint() : QSize();
}

QSize OverflowScrollArea::minimumSizeHint() const {
    return {widget() ? widget()->minimumSizeHint().width() : 0, keptHeight_};
}

int OverflowScrollArea::neededHeight(int width) const {
    const QLayout* layout = widget() ? widget()->layout() : nullptr;
    if (!layout) return 0;
    return layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width) : layout->minimumSize().height();
}

int OverflowScrollArea::keptHeight(int width) const {
    switch (keeps_) {
        case Keeps::nothing: return 0;
        case Keeps::whole: return neededHeight(width);
        case Keeps::tallestPiece: return unfolded_ ? neededHeight(width) : tallestPieceHeight(width);
    }
    return 0;
}

int OverflowScrollArea::tallestPieceHeight(int width) const {
    const QLayout* layout = widget() ? widget()->layout() : nullptr;
    if (!layout) return 0;
    const QMargins margins = layout->contentsMargins();
    const int inside = width - margins.left() - margins.right();
    int tallest = 0;
    for (int i = 0; i < layout->count(); ++i) {
        const QLayoutItem* item = layout->itemAt(i);
        if (item->widget() && !item->isEmpty()) tallest = std::max(tallest, naturalHeight(*item, inside));
    }
    return margins.top() + tallest + margins.bottom();
}

bool OverflowScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // A piece of the view shown, hidden or grown changes what the view needs.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) placeView();
    return QScrollArea::eventFilter(watched, event);
}

void OverflowScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeView();
}

void OverflowScrollArea::placeView() {
    QWidget* view = widget();
    if (!view) return;
    const int width = viewport()->width();
    const int needed = neededHeight(width);
    const QSize size(width, std::max(needed, viewport()->height()));
    if (view->size() != size) view->resize(size);
    // What the area keeps follows the view's pieces and its width: the layout around hears of it.
    const int kept = keptHeight(width);
    unfoldedExtra_ = unfolded_ ? kept - tallestPieceHeight(width) : 0;
    if (kept != keptHeight_) {
        keptHeight_ = kept;
        updateGeometry();
    }
    // Whether this area scrolls is judged with the areas inside it folded: unfolded, they would
    // keep it scrolling once it had room for them folded.
    const QList<OverflowScrollArea*> inner = innerAreas();
    int folded = needed;
    for (const OverflowScrollArea* area : inner) {
        if (area->isVisibleTo(view)) folded -= area->unfoldedExtra_;
    }
    for (OverflowScrollArea* area : inner) area->setUnfolded(folded > viewport()->height());
}

void OverflowScrollArea::setUnfolded(bool unfolded) {
    if (keeps_ != Keeps::tallestPiece || unfolded == unfolded_) return;
    unfolded_ = unfolded;
    placeView();
}

QList<OverflowScrollArea*> OverflowScrollArea::innerAreas() const {
    QList<OverflowScrollArea*> inner;
    if (!widget()) return inner;
    for (OverflowScrollArea* area : widget()->findChildren<OverflowScrollArea*>()) {
        QWidget* around = area->parentWidget();
        while (around && !dynamic_cast<OverflowScrollArea*>(around)) around = around->parentWidget();
        if (around == this) inner.push_back(area);
    }
    return inner;
}

}  // namespace harlune::ui
