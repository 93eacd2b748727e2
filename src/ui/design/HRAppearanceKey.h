#pragma once

#include <QEvent>

#include "ui/design/HRAppearance.h"

class QWidget;

namespace harlune::ui {

// Carries the theme down the widget tree: the panel's root widget holds it and every themed widget
// reads the nearest one above itself. A widget outside such a subtree sees standard.
class HRAppearanceKey {
public:
    // Sets the theme of `root`'s subtree and redraws it at once; themed widgets that build
    // themselves from the theme receive changedEvent(). The subtree also takes the panel's pinned
    // Qt style (HRPanelStyle), so the desktop's style cannot change how it looks.
    static void set(QWidget* root, HRAppearance appearance);
    static HRAppearance of(const QWidget* widget);

    // Sent to every widget of the subtree after its theme changed.
    static QEvent::Type changedEvent();
};

}  // namespace harlune::ui
