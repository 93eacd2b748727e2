#pragma once

#include <QRectF>

class QBrush;
class QPainter;

namespace harlune::ui {

// An application's live level on its volume slider: a bar just below the track, from the track's
// leading end over `level` of its width, in the slider's fill, opaque, so that it reads at a
// glance on the dark panel of every theme (the fills are the themes' bright tints).
//
// It lies below the track rather than inside it: the level is measured after the row's gain (the
// slider value squared), so a bar inside the track would always end under the fill.
//
// Its length is counted in whole device pixels, so the slider repaints only when what is drawn
// changes, not on every tick of a decaying level.
struct PeakMeterBar {
    static constexpr double thickness = 3;

    // The bar's length in device pixels for `level` (0 to 1; anything else is clamped, a value
    // that is not a number is 0) on a slider of `bounds` drawn at `pixelRatio`.
    static int length(const QRectF& bounds, double level, double pixelRatio);
    // Where a bar of `devicePixels` lies; an empty rectangle for 0.
    static QRectF rect(const QRectF& bounds, int devicePixels, double pixelRatio);
    // The band every length of the bar lies in, for repainting.
    static QRectF band(const QRectF& bounds);

    static void draw(QPainter& painter, const QRectF& bounds, int devicePixels, double pixelRatio, const QBrush& fill);
};

}  // namespace harlune::ui
