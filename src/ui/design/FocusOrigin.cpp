#include "ui/design/FocusOrigin.h"

#include <QFocusEvent>
#include <QWidget>

namespace harlune::ui {

void FocusOrigin::focusIn(const QFocusEvent& event) {
    switch (event.reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason: origin_ = Origin::keyboard; break;
        case Qt::MouseFocusReason: origin_ = Origin::pointer; break;
        case Qt::ActiveWindowFocusReason: break;
        default: origin_ = Origin::program; break;
    }
}

void FocusOrigin::pressed() {
    if (origin_ == Origin::none) origin_ = Origin::pointer;
}

bool FocusOrigin::ringVisible(const QWidget& control) const {
    return origin_ == Origin::keyboard && control.hasFocus();
}

bool FocusOrigin::givenByUser(const QWidget& control) const {
    return origin_ != Origin::none && control.hasFocus();
}

}  // namespace harlune::ui
