/*
 * Supplies the panel's colours and builds the dark palette from them. The label colours are white
 * at different opacities, so what lies behind them shows through. darkPalette() overlays these and
 * two greys on the application's palette, while the accent is read from that palette's highlight.
 */
#include "ui/design/PlatformColors.h"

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

QColor focusRing() {
    return withOpacity(Qt::white, 0.8);
}

QPalette darkPalette() {
    // Starting from the application's palette keeps every role not set below, Highlight among
    // them, as the desktop has it.
    QPalette palette = QGuiApplication::palette();
    const QColor window = QColor::fromRgbF(0.16f, 0.16f, 0.18f);
    const QColor control = QColor::fromRgbF(0.26f, 0.26f, 0.28f);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled text takes the faintest label colour; the surfaces are the same in all three
        // groups.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? tertiaryLabel() : primaryLabel();
        palette.setColor(group, QPalette::Window, window);
        // darker() divides the brightness by the percentage: 0.18 / 1.2 gives 0.15, so input
        // fields sit deeper than the window.
        palette.setColor(group, QPalette::Base, window.darker(120));
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Button, control);
        // The bevel shades derive from the button grey: lighter(130) raises its brightness from
        // 0.28 to about 0.36, darker(160) lowers it to about 0.18.
        palette.setColor(group, QPalette::Light, control.lighter(130));
        palette.setColor(group, QPalette::Midlight, control.lighter(115));
        palette.setColor(group, QPalette::Mid, control.darker(130));
        palette.setColor(group, QPalette::Dark, control.darker(160));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::PlaceholderText, tertiaryLabel());
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, primaryLabel());
    }
    return palette;
}

QColor faded(QColor color, double opacity) {
    // Scales the alpha already there: 0.55 faded by 0.5 gives 0.275, where withOpacity() would
    // give 0.5.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace harlune::ui::PlatformColors
