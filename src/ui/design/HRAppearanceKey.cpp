/*
 * Stores the theme as a dynamic property on one widget and finds it again by walking up the
 * parents, so descendants hold no copy that could go stale.
 */
#include "ui/design/HRAppearanceKey.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "ui/design/HRPanelStyle.h"

namespace harlune::ui {

namespace {
constexpr const char* property = "harlune.appearance";
}

void HRAppearanceKey::set(QWidget* root, HRAppearance appearance) {
    // Set before any event goes out, so that a handler asking for the theme already gets the new
    // one.
    root->setProperty(property, QVariant::fromValue(static_cast<int>(appearance)));
    HRPanelStyle::pin(root);
    // A widget may rebuild its children on the news, so a child can be gone by its turn.
    QList<QPointer<QWidget>> subtree{root};
    for (QWidget* child : root->findChildren<QWidget*>()) subtree.append(child);
    for (const QPointer<QWidget>& widget : subtree) {
        if (!widget) continue;
        QEvent changed(changedEvent());
        QCoreApplication::sendEvent(widget, &changed);
        // The handler may have deleted the widget itself, hence the second check.
        if (widget) widget->update();
    }
}

HRAppearance HRAppearanceKey::of(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        // The nearest widget with the property wins over those further up.
        const QVariant value = widget->property(property);
        if (value.isValid()) return static_cast<HRAppearance>(value.toInt());
    }
    return HRAppearance::standard;
}

QEvent::Type HRAppearanceKey::changedEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace harlune::ui
