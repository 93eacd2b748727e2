/*
 * Marks widgets with a dynamic property and gives marked ones an accessible interface that reports
 * itself invisible. Qt asks the factory when it first needs a widget's interface and then caches
 * the answer, so a mark set later has no effect on that interface.
 */
#include "ui/design/AccessibilityHidden.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace harlune::ui {

namespace {

constexpr const char* property = "harlune.hiddenFromAccessibility";

class AccessibleDecoration : public QAccessibleWidget {
public:
    explicit AccessibleDecoration(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::State state() const override {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        return hidden;
    }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && isHiddenFromAccessibility(widget)) return new AccessibleDecoration(widget);
    // A null result lets Qt go on to its other factories for ordinary widgets.
    return nullptr;
}

}  // namespace

void hideFromAccessibility(QWidget* widget) {
    // The static initialiser installs the factory once, on the first call.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    widget->setProperty(property, true);
}

bool isHiddenFromAccessibility(const QWidget* widget) {
    return widget->property(property).toBool();
}

}  // namespace harlune::ui
