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
        // A window back at the front, or a popup closed over the control: the focus comes back
        // from where it went, as it was given.
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason: break;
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
