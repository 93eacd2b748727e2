/*
 * Attaches a theme to a widget tree as a dynamic property on its root. of() walks up from a
 * widget, so the nearest ancestor with a theme wins. set() stores the property before sending the
 * event, so a handler that calls of() already sees the new theme.
 */
#include "ui/HRAppearanceKey.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace harlune::ui {

namespace {
constexpr const char* property = "harlune.appearance";
}

void HRAppearanceKey::set(QWidget* root, HRAppearance appearance) {
    root->setProperty(property, QVariant::fromValue(static_cast<int>(appearance)));
    QEvent changed(changedEvent());
    QCoreApplication::sendEvent(root, &changed);
    for (QWidget* child : root->findChildren<QWidget*>()) QCoreApplication::sendEvent(child, &changed);
    root->update();
    for (QWidget* child : root->findChildren<QWidget*>()) child->update();
}

HRAppearance HRAppearanceKey::of(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(property);
        if (value.isValid()) return static_cast<HRAppearance>(value.toInt());
    }
    return HRAppearance::standard;
}

QEvent::Type HRAppearanceKey::changedEvent() {
    // Registered once, so that senders and receivers compare the same type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace harlune::ui
