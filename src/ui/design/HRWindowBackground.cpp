/*
 * Paints the background in layers, from the bottom up: the material, the theme's own layer and a
 * highlight. The widget looks up its theme on every paint, while other shapes pass theirs to the
 * static function directly.
 */
#include "ui/design/HRWindowBackground.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

// No desktop here blurs what lies behind a window, so the material is its dark tint alone.
const QColor material = QColor::fromRgbF(0.14f, 0.14f, 0.16f, 0.96f);

}  // namespace

void HRWindowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), HRAppearanceKey::of(this));
}

void HRWindowBackground::paint(QPainter& painter, const QRectF& bounds, HRAppearance appearance) {
    // Slightly see-through at 0.96, which shows only in standard: the layers of the other themes
    // are opaque and cover it.
    painter.fillRect(bounds, material);

    switch (appearance) {
        case HRAppearance::classic:
        case HRAppearance::original: {
            QLinearGradient layer(bounds.topLeft(), bounds.bottomRight());
            layer.setColorAt(0, QColor::fromRgbF(0.05f, 0.16f, 0.20f));
            layer.setColorAt(1, QColor::fromRgbF(0.03f, 0.10f, 0.10f));
            painter.fillRect(bounds, layer);
            break;
        }
        case HRAppearance::midnight: painter.fillRect(bounds, QColor::fromRgbF(0.035f, 0.04f, 0.065f)); break;
        case HRAppearance::standard: break;
    }

    // Painted last so that it lies over every theme; white at 0.08 on top fades to nothing at the
    // bottom edge.
    QLinearGradient highlight(bounds.topLeft(), bounds.bottomLeft());
    highlight.setColorAt(0, PlatformColors::withOpacity(Qt::white, 0.08));
    highlight.setColorAt(1, Qt::transparent);
    painter.fillRect(bounds, highlight);
}

}  // namespace harlune::ui
