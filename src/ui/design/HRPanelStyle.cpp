#include "ui/design/HRPanelStyle.h"

#include <QApplication>
#include <QChildEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "ui/design/CheckBoxIndicator.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/TextStyle.h"

namespace harlune::ui {

namespace {

void pinTree(QWidget* widget);

// Fusion with the panel's own check box: Fusion outlines its box in a shade darker than the
// window, which on the dark palette all but vanishes (the menu's unticked items showed no box).
class PanelStyle : public QProxyStyle {
public:
    PanelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // A partly ticked box has no drawing of the panel's.
        if (element != PE_IndicatorCheckBox || option->state & State_NoChange) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        paintCheckBoxIndicator(*painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), option->state & State_On,
                               option->state & State_Enabled, HRAppearanceKey::of(widget));
    }
};

// A menu or a tooltip: a window of its own that Qt draws in the application's palette and font,
// not in those of the widget it was opened from.
bool opensOverThePanel(const QWidget* widget) {
    return widget->isWindow() && (qobject_cast<const QMenu*>(widget) || widget->windowType() == Qt::ToolTip);
}

void dressWindow(QWidget* window) {
    window->setPalette(PlatformColors::darkPalette());
    window->setFont(qobject_cast<QMenu*>(window) ? TextStyle::body() : TextStyle::callout());
}

// Qt gives a widget's style to none of its children, so each widget of the tree carries this
// filter and hands the style to the children it gains.
class ChildWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            // A child being constructed is a QWidget already: it takes the style before its own
            // constructor asks for one.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) pinTree(static_cast<QWidget*>(child));
        } else if (event->type() == QEvent::Polish) {
            // After the window's own constructor chose the application's palette (a tooltip does).
            auto* widget = static_cast<QWidget*>(watched);
            if (opensOverThePanel(widget)) dressWindow(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

ChildWatcher* watcher() {
    static QPointer<ChildWatcher> instance;
    if (!instance) instance = new ChildWatcher(qApp);
    return instance;
}

void pinTree(QWidget* widget) {
    // A widget that chose a style of its own keeps it; the others would follow the application's.
    if (!widget->testAttribute(Qt::WA_SetStyle)) widget->setStyle(HRPanelStyle::style());
    widget->installEventFilter(watcher());  // installed once however often it is called
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) pinTree(static_cast<QWidget*>(child));
    }
}

}  // namespace

QStyle* HRPanelStyle::style() {
    static QPointer<QStyle> instance;
    if (!instance) {
        instance = new PanelStyle();
        instance->setParent(qApp);
    }
    return instance;
}

void HRPanelStyle::pin(QWidget* root) {
    pinTree(root);
}

void HRPanelStyle::dress(QWidget* menu, HRAppearance theme) {
    HRAppearanceKey::set(menu, theme);  // pins the style too
    dressWindow(menu);
    for (QWidget* submenu : menu->findChildren<QMenu*>()) dressWindow(submenu);
}

}  // namespace harlune::ui
