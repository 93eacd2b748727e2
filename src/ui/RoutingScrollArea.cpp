/*
 * Sets up a frameless, see-through scroll area without a horizontal bar, over a column of rows in
 * rows_.
 */
#include "ui/RoutingScrollArea.h"

#include <QVBoxLayout>

namespace harlune::ui {

RoutingScrollArea::RoutingScrollArea(int spacing, int verticalPadding, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    rows_->setSpacing(spacing);
    // The stretch takes the spare height and keeps rows at the top, provided they are inserted
    // before it.
    rows_->addStretch(1);
    setWidget(content);
}

}  // namespace harlune::ui
