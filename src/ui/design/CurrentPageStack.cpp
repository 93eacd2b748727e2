#include "ui/design/CurrentPageStack.h"

#include <QLayoutItem>

namespace harlune::ui {

CurrentPageStack::CurrentPageStack(QWidget* parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

// The page as a layout sees it: its explicit limits and size policy applied to its hints.
QSize CurrentPageStack::sizeHint() const {
    QWidget* page = currentWidget();
    return page ? QWidgetItem(page).sizeHint() : QSize(0, 0);
}

QSize CurrentPageStack::minimumSizeHint() const {
    QWidget* page = currentWidget();
    return page ? QWidgetItem(page).minimumSize() : QSize(0, 0);
}

bool CurrentPageStack::hasHeightForWidth() const {
    QWidget* page = currentWidget();
    return page && page->hasHeightForWidth();
}

int CurrentPageStack::heightForWidth(int width) const {
    QWidget* page = currentWidget();
    return page ? page->heightForWidth(width) : -1;
}

}  // namespace harlune::ui
