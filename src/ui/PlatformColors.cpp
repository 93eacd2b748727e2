/*
 * Supplies the panel's colours: the accent comes from the application palette at each call, the
 * labels are white at fixed opacities.
 */
#include "ui/PlatformColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace harlune::ui::PlatformColors {

QColor systemAccent() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor primaryLabel() {
    return withOpacity(Qt::white, 0.85);
}

QColor secondaryLabel() {
    return withOpacity(Qt::white, 0.55);
}

QColor tertiaryLabel() {
    return withOpacity(Qt::white, 0.25);
}

QColor systemRed() {
    return QColor::fromRgbF(1.0f, 0.27f, 0.23f);
}

// Scales the alpha the colour already has: 0.55 faded by 0.5 gives 0.275, where withOpacity()
// would set 0.5.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace harlune::ui::PlatformColors
