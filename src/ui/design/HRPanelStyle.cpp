#include "ui/design/HRPanelStyle.h"

#include <QApplication>
#include <QChildEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace harlune::ui {

namespace {

void pinTree(QWidget* widget);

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
        instance = QStyleFactory::create(QStringLiteral("Fusion"));
        instance->setParent(qApp);
    }
    return instance;
}

void HRPanelStyle::pin(QWidget* root) {
    pinTree(root);
}

}  // namespace harlune::ui
