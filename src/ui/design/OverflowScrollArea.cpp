#include "ui/design/OverflowScrollArea.h"

#include <QEvent>
#include <QLayout>

namespace harlune::ui {

OverflowScrollArea::OverflowScrollArea(QWidget* view, QWidget* parent) : QScrollArea(parent) {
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
    // Any height: what the view cannot have, it scrolls.
    return {widget() ? widget()->minimumSizeHint().width() : 0, 0};
}

int OverflowScrollArea::neededHeight(int width) const {
    const QLayout* layout = widget() ? widget()->layout() : nullptr;
    if (!layout) return 0;
    return layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width) : layout->minimumSize().height();
}

void OverflowScrollArea::setScrollReserve(int reserve) {
    reserve_ = reserve;
    placeView();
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
    const QSize size(width, needed > viewport()->height() ? needed + reserve_ : viewport()->height());
    if (view->size() != size) view->resize(size);
}

}  // namespace harlune::ui
