/*
 * Paints a fixed-size rounded tile with a device symbol at its centre. setState() stores the
 * symbol's name and the active flag and asks for a repaint; paintEvent() reads both and looks up
 * the theme each time. Until the first setState() the symbol name is empty and the tile inactive.
 */
#include "ui/design/DeviceKindTile.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/AccessibilityHidden.h"
#include "ui/design/DeviceKindSymbol.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {
constexpr double cornerRadius = 7;
constexpr double strokeWidth = 0.5;
constexpr double symbolPointSize = 13;
}  // namespace

DeviceKindTile::DeviceKindTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    hideFromAccessibility(this);
}

void DeviceKindTile::setState(OutputDeviceKind kind, bool active) {
    symbol_ = deviceKindSymbol(kind);
    active_ = active;
    update();
}

void DeviceKindTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HRAppearance theme = HRAppearanceKey::of(this);
    const QRectF bounds = rect();
    QPainterPath tile;
    tile.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(tile, active_ ? QBrush(accentGradient(theme, bounds)) : QBrush(tileFill(theme)));
    const double inset = strokeWidth / 2;
    painter.setPen(QPen(tileStroke(theme), strokeWidth));
    // Inset by half the stroke to keep it inside the tile; the radius shrinks by the same 0.25, to
    // 6.75, so the curves stay concentric.
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    SymbolImage::paint(painter, symbol_, SymbolImage::box(symbolPointSize, bounds.center()), Qt::white);
}

}  // namespace harlune::ui
