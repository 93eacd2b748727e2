#include "ui/design/SymbolImage.h"

#include <QCache>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

// Outside any namespace, as Qt requires: links the icons of this static library into the program.
static void initSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace harlune::ui {

namespace {

const QString folder = QStringLiteral(":/harlune/symbols/");

// The status item's two tones: whatever the tray's colour, one of them stands out from it.
constexpr QColor statusItemGlyph{255, 255, 255};
constexpr QColor statusItemOutline{20, 20, 20};

QSvgRenderer* renderer(const QString& name) {
    static bool initialised = (initSymbolResources(), true);
    (void)initialised;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        const QString path = folder + name + QStringLiteral(".svg");
        std::shared_ptr<QSvgRenderer> loaded;
        if (QFile::exists(path)) loaded = std::make_shared<QSvgRenderer>(path);
        if (loaded && loaded->isValid()) loaded->setAspectRatioMode(Qt::KeepAspectRatio);
        else loaded.reset();
        found = cache.insert(name, loaded);
    }
    return found->get();
}

// The drawing fitted into `target` of an image of `pixels`, filled with `color`.
QImage tinted(QSvgRenderer& svg, QSize pixels, const QRectF& target, const QColor& color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Rasters already made, by name, size in device pixels (the size times the pixel ratio) and
// colour: views repaint their symbols often (hover, press, every change of a row).
struct RasterKey {
    QString name;
    QSize pixels;
    QRgb color;
    bool operator==(const RasterKey&) const = default;
};

size_t qHash(const RasterKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.name, key.pixels.width(), key.pixels.height(), key.color);
}

QCache<RasterKey, QImage>& rasters() {
    static QCache<RasterKey, QImage> cache(SymbolImage::rasterCacheBytes);
    return cache;
}

}  // namespace

bool SymbolImage::exists(const QString& name) {
    return renderer(name) != nullptr;
}

QStringList SymbolImage::names() {
    renderer(QString());  // registers the resources
    QStringList found;
    for (const QString& file : QDir(folder).entryList({"*.svg"}, QDir::Files, QDir::Name)) {
        found << file.chopped(4);
    }
    found.sort();
    return found;
}

void SymbolImage::paint(QPainter& painter, const QString& name, const QRectF& target, const QColor& color) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || target.isEmpty()) return;
    // A shrinking press keeps the raster it had at rest instead of making one per animation step.
    const qreal zoom = devicePixelRatio(painter) * std::max(painter.transform().m11(), 1.0);
    const RasterKey key{name, (target.size() * zoom).toSize().expandedTo(QSize(1, 1)), color.rgba()};
    const QImage* cached = rasters().object(key);
    const QImage image = cached ? *cached : tinted(*svg, key.pixels, QRectF(QPointF(0, 0), QSizeF(key.pixels)), color);
    if (!cached) rasters().insert(key, new QImage(image), image.sizeInBytes());  // shares the pixels
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

int SymbolImage::rasterCount() {
    return static_cast<int>(rasters().count());
}

qreal SymbolImage::devicePixelRatio(const QPainter& painter) {
    if (const QPaintEngine* engine = painter.paintEngine(); engine && engine->paintDevice()) {
        return engine->paintDevice()->devicePixelRatio();
    }
    return painter.device() ? painter.device()->devicePixelRatio() : 1.0;
}

QRectF SymbolImage::box(double pointSize, const QPointF& center) {
    // Symbols are a little larger than the capitals of text at the same size.
    const double side = pointSize * 1.25;
    return QRectF(center.x() - side / 2, center.y() - side / 2, side, side);
}

QIcon SymbolImage::statusItemIcon() {
    QIcon icon;
    QSvgRenderer* svg = renderer(QStringLiteral("waveform"));
    if (!svg) return icon;
    for (int side : {16, 22, 24, 32, 44, 64}) {
        const QSize pixels(side, side);
        // A ring one pixel wide at the common 22, growing with the size, kept inside the square.
        const double ring = std::max(1.0, side / 22.0);
        const QRectF glyph = QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(ring, ring, -ring, -ring);
        const QImage outline = tinted(*svg, pixels, glyph, statusItemOutline);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The outline is the glyph stamped around a circle of the ring's radius, the glyph on top.
        constexpr int stamps = 16;
        for (int i = 0; i < stamps; ++i) {
            const double angle = 2 * std::numbers::pi * i / stamps;
            painter.drawImage(QPointF(ring * std::cos(angle), ring * std::sin(angle)), outline);
        }
        painter.drawImage(QPointF(0, 0), tinted(*svg, pixels, glyph, statusItemGlyph));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace harlune::ui
