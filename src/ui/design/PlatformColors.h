#pragma once

#include <QColor>
#include <QPalette>

namespace harlune::ui::PlatformColors {

// The desktop's accent: Qt 6.4 has no accent role, so the palette's highlight stands for it. Read
// at every call, so a change of the desktop's accent shows in every accent-coloured element.
QColor systemAccent();

// Label colours of the panel, which always has the dark appearance.
QColor primaryLabel();
QColor secondaryLabel();
QColor tertiaryLabel();
QColor systemRed();
// The ring that marks keyboard focus on the panel's own controls: light, so that it shows on the
// dark panel and on accent fills alike.
QColor focusRing();

// The dark appearance the panel always has, for the platform's own widgets inside it; the accent
// stays the desktop's.
QPalette darkPalette();

// `color` with its opacity multiplied by `opacity`.
QColor faded(QColor color, double opacity);
// `color` with its opacity replaced by `opacity`.
QColor withOpacity(QColor color, double opacity);

}  // namespace harlune::ui::PlatformColors
