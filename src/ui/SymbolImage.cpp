/*
 * Draws SVG icons from the program's resources in a chosen colour. Each use goes through
 * renderer(), which registers the resources on its first call and keeps one parsed drawing per
 * name. tinted() turns a drawing into a coloured image at a given pixel size, for paint() to draw
 * or statusItemIcon() to collect. The images themselves are not kept, so each paint renders again.
 */
#include "ui/SymbolImage.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

// Outside any namespace, as Qt requires: links the icons of this static library into the program.
static void initSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace harlune::ui {

namespace {

const QString folder = QStringLiteral(":/harlune/symbols/");

// The cache owns the renderer, so callers must not delete it. A missing or invalid file is stored
// as null too, so an unknown name is looked up in the resources only once.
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

// The drawing as a mask of `pixels`, filled with `color`.
QImage tinted(QSvgRenderer& svg, QSize pixels, const QColor& color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn keeps the alpha drawn so far and replaces the colour, so soft edges survive while
    // the icon's own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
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
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rendering at device pixels keeps the symbol sharp: a 20-point target at pixel ratio 2 under
    // a 1.5 zoom becomes 60 pixels. A painter that shrinks counts as 1.
    const qreal zoom = scale * std::max(painter.transform().m11(), 1.0);
    // A tiny target could round to 0 pixels, and a painter cannot work on an empty image, hence
    // the floor of 1.
    QImage image = tinted(*svg, (target.size() * zoom).toSize().expandedTo(QSize(1, 1)), color);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

QRectF SymbolImage::box(double pointSize, const QPointF& center) {
    // Symbols are a little larger than the capitals of text at the same size.
    const double side = pointSize * 1.25;
    return QRectF(center.x() - side / 2, center.y() - side / 2, side, side);
}

QIcon SymbolImage::statusItemIcon(const QColor& foreground) {
    QIcon icon;
    QSvgRenderer* svg = renderer(QStringLiteral("waveform"));
    if (!svg) return icon;
    // Rendering each size from the SVG avoids scaling one bitmap to fit the others.
    for (int side : {16, 22, 24, 32, 44, 64}) {
        icon.addPixmap(QPixmap::fromImage(tinted(*svg, QSize(side, side), foreground)));
    }
    icon.setIsMask(true);
    return icon;
}

}  // namespace harlune::ui
