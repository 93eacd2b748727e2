/*
 * Wraps Qt's tray icon: an activation is turned into a left or right click, given a rectangle and
 * a time, and passed to onClick on the spot. The rectangle is the tray's when placedFrame()
 * accepts it, else a square at the pointer. onClick is looked up at each activation, so it may be
 * set after construction; until then clicks are dropped.
 */
#include "app/TrayStatusItem.h"

#include <QCursor>
#include <QMenu>

#include "app/StatusMenuPlacement.h"
#include "ui/design/SymbolImage.h"
#include "ui/panel/StatusItemPlacement.h"

namespace harlune::app {

TrayStatusItem::TrayStatusItem() : icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setIcon(ui::SymbolImage::statusItemIcon());
    icon_->setToolTip(QStringLiteral("Harlune"));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const auto click = clickFor(reason);
                         if (!onClick || !click) return;
                         onClick(*click, StatusMenuPlacement::itemFrame(frame(), QCursor::pos()),
                                 ui::StatusItemPlacement::timestampNow());
                     });
    // Shown without a tray, Qt embeds the icon when a tray claims the screen's tray selection.
    icon_->show();
}

TrayStatusItem::~TrayStatusItem() = default;

std::optional<StatusItem::Click> TrayStatusItem::clickFor(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick: return Click::left;
        case QSystemTrayIcon::Context: return Click::right;
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

// True as soon as the desktop has a tray, which can be before frame() has a place to tell.
bool TrayStatusItem::isInTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::optional<QRect> TrayStatusItem::frame() const {
    return placedFrame(icon_->geometry());
}

std::optional<QRect> TrayStatusItem::placedFrame(const QRect& geometry) {
    // Only the exact corner (0, 0) is refused: an icon at (0, 5) counts as placed.
    if (geometry.isEmpty() || geometry.topLeft() == QPoint(0, 0)) return std::nullopt;
    return geometry;
}

void TrayStatusItem::popUpMenu(QMenu* menu, QPoint position) {
    // popup() returns while the menu is still open, so the menu must be made with new and deletes
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(position);
}

}  // namespace harlune::app
