#pragma once

class QStyle;
class QWidget;

namespace harlune::ui {

// The one Qt style the panel draws with, whatever style the desktop chose. The panel's controls
// paint themselves, but the platform widgets among them, and the style hints every widget
// consults, would otherwise change with the desktop's theme.
class HRPanelStyle {
public:
    // Qt's Fusion style, made once for the application.
    static QStyle* style();
    // Gives `root` and every widget below it, now and whenever one is added, the panel's style,
    // unless a widget set a style of its own. Pinning a tree twice changes nothing.
    static void pin(QWidget* root);
};

}  // namespace harlune::ui
