#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace harlune::ui {

// The panel's symbols ("waveform", "pin.fill", ...): the project's own single-colour SVG drawings,
// painted in whatever colour the view asks for.
class SymbolImage {
public:
    static bool exists(const QString& name);
    static QStringList names();

    // Paints the symbol scaled to fit `target` (aspect ratio kept, centred) in `color`, sharp at the
    // pixel ratio of whatever the painter finally draws on. An unknown name paints nothing.
    // Each name, size, pixel ratio and colour is rasterised once and kept while the cache has room.
    static void paint(QPainter& painter, const QString& name, const QRectF& target, const QColor& color);
    static constexpr qsizetype rasterCacheBytes = 2 * 1024 * 1024;
    // How many rasters the cache holds now.
    static int rasterCount();
    // The pixels per logical pixel of what `painter` finally draws on: a widget rendered into an
    // image paints on the widget but lands on the image, whose ratio is the one that counts.
    static qreal devicePixelRatio(const QPainter& painter);
    // The square a symbol takes when drawn at a system font size of `pointSize`.
    static QRectF box(double pointSize, const QPointF& center);

    // The status item's "waveform" for a tray of any colour: an X11 tray icon cannot learn the colour
    // behind it, so the light glyph carries a dark outline, and one of the two always stands out
    // (at least 3:1 from black, white and every grey between).
    static QIcon statusItemIcon();
};

}  // namespace harlune::ui
