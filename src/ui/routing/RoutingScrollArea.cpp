/*
 * Provides a vertically scrolling column with a transparent background; owners put their widgets
 * into the layout returned by rows() and set the area's height themselves.
 */
#include "ui/routing/RoutingScrollArea.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace harlune::ui {

RoutingScrollArea::RoutingScrollArea(int spacing, int verticalPadding, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the content follow the viewport's width; with the horizontal bar off, wider content
    // could not be scrolled to.
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    rows_->setSpacing(spacing);
    // The stretch keeps a short list at the top. Widgets have to be inserted ahead of it, as
    // appended ones would land below the empty space.
    rows_->addStretch(1);
    setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turns it on
    // A slim bar in the popover's colours, whatever the desktop's style draws.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 80); border-radius: 3px; min-height: 24px;"
        " margin: 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

}  // namespace harlune::ui
