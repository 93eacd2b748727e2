#include "ui/mixer/AppIconTile.h"

#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/AccessibilityHidden.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {

constexpr double cornerRadius = 7;
constexpr double fallbackInset = 5;
const QString fallbackSymbol = QStringLiteral("app.fill");

// The pixels per logical pixel of what `painter` finally draws on (a widget rendered into an image
// lands on the image).
qreal pixelRatio(const QPainter& painter) {
    if (const QPaintEngine* engine = painter.paintEngine(); engine && engine->paintDevice()) {
        return engine->paintDevice()->devicePixelRatio();
    }
    return painter.device() ? painter.device()->devicePixelRatio() : 1.0;
}

}  // namespace

AppIconTile::AppIconTile(const std::optional<AppIcon>& icon, QWidget* parent)
    : QWidget(parent), symbol_(fallbackSymbol) {
    setFixedSize(side, side);
    hideFromAccessibility(this);
    if (!icon) return;
    if (const auto* symbol = std::get_if<AppSymbolIcon>(&*icon)) {
        if (SymbolImage::exists(QString::fromStdString(symbol->symbolName))) symbol_ = QString::fromStdString(symbol->symbolName);
        return;
    }
    // Read once: the card lives as long as its row, and a row's icon never changes.
    QImageReader reader(QString::fromStdString(std::get<platform::ApplicationIcon>(*icon).reference));
    reader.setAutoTransform(true);
    image_ = reader.read();
}

void AppIconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath tile;
    tile.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(tile, controlFill(HRAppearanceKey::of(this)));

    if (showsImage()) {
        QSizeF fitted = image_.size();
        fitted.scale(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(bounds.center());
        // Scaled once per size with a proper filter: application icons are large, and drawing them
        // straight down to 28 points would alias.
        const QSize pixels = (target.size() * pixelRatio(painter)).toSize().expandedTo(QSize(1, 1));
        if (scaled_.size() != pixels) scaled_ = image_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(target, scaled_);
    } else if (symbol_ == fallbackSymbol) {
        const QRectF inset = bounds.adjusted(fallbackInset, fallbackInset, -fallbackInset, -fallbackInset);
        SymbolImage::paint(painter, symbol_, inset, PlatformColors::secondaryLabel());
    } else {
        SymbolImage::paint(painter, symbol_, bounds, PlatformColors::primaryLabel());
    }
}

}  // namespace harlune::ui
