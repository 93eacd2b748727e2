/*
 * Draws the brand tile through one shared routine, both for the widget on screen and for the
 * application icon. All measures derive from the frame's width, so the tile keeps its proportions
 * at any size. An accessibility factory gives the widget an interface that reports it as
 * invisible.
 */
#include "ui/design/HRBrandMark.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/HRAppearance.h"
#include "ui/design/SymbolImage.h"

namespace harlune::ui {

namespace {

// The tile is decoration beside the panel's title: assistive technology skips what reports itself
// invisible.
class AccessibleBrandMark : public QAccessibleWidget {
public:
    explicit AccessibleBrandMark(QWidget* mark) : QAccessibleWidget(mark) {}

    QAccessible::State state() const override {
        QAccessible::State hidden = QAccessibleWidget::state();
        // Added to the regular state, which is otherwise passed on unchanged.
        hidden.invisible = true;
        return hidden;
    }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* mark = dynamic_cast<HRBrandMark*>(object)) return new AccessibleBrandMark(mark);
    return nullptr;
}

}  // namespace

HRBrandMark::HRBrandMark(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    setFocusPolicy(Qt::NoFocus);
}

QRectF HRBrandMark::symbolRect(const QRectF& frame) {
    // The width sets the inset on all four sides: a 32 pixel square loses 6.4 on each and leaves
    // 19.2 for the symbol.
    const double inset = 0.2 * frame.width();
    return frame.adjusted(inset, inset, -inset, -inset);
}

QIcon HRBrandMark::applicationIcon() {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new image holds undefined pixels, and the area outside the rounded corners is never
        // painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTile(painter, QRectF(0, 0, side, side));
        // Painting has to be finished before the image is turned into a pixmap.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void HRBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTile(painter, rect());
}

void HRBrandMark::paintTile(QPainter& painter, const QRectF& frame) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(frame, cornerRadius(frame.width()), cornerRadius(frame.width()));
    painter.fillPath(tile, accentGradient(HRAppearance::original, frame));  // the brand's colours in every theme
    SymbolImage::paint(painter, QStringLiteral("waveform"), symbolRect(frame), Qt::white);
}

}  // namespace harlune::ui
