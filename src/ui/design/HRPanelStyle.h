#pragma once

#include "ui/design/HRAppearance.h"

class QStyle;
class QWidget;

namespace harlune::ui {

// The one Qt style the panel draws with, whatever style the desktop chose. The panel's controls
// paint themselves, but the platform widgets among them, and the style hints every widget
// consults, would otherwise change with the desktop's theme.
//
// The menus and tooltips the panel opens are drawn as the panel is, in its style, its dark
// palette and its text styles: a light menu over the dark panel would look like another
// program's. Windows the application opens elsewhere (the tray's menu, alerts) keep the desktop's.
class HRPanelStyle {
public:
    // Qt's Fusion style with the panel's check boxes (CheckBoxIndicator), made once for the
    // application.
    static QStyle* style();
    // Gives `root` and every widget below it, now and whenever one is added, the panel's style,
    // unless a widget set a style of its own; a menu or tooltip opened from a widget of the tree
    // (a tooltip, a text field's context menu) takes the panel's look as it is polished. Pinning
    // a tree twice changes nothing.
    static void pin(QWidget* root);
    // Gives `menu`, built outside the panel for the panel to open, and its submenus the panel's
    // style, dark palette and menu font, and the panel's theme, which its check boxes are drawn in.
    static void dress(QWidget* menu, HRAppearance theme);
};

}  // namespace harlune::ui
