#include "app/TrayStatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

#include "app/StatusMenuPlacement.h"
#include "ui/StatusItemPlacement.h"
#include "ui/SymbolImage.h"

namespace harlune::app {

std::unique_ptr<TrayStatusItem> TrayStatusItem::create() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::unique_ptr<TrayStatusItem>(new TrayStatusItem());
}

TrayStatusItem::TrayStatusItem() : icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setIcon(ui::SymbolImage::statusItemIcon(QApplication::palette().color(QPalette::WindowText)));
    icon_->setToolTip(QStringLiteral("Harlune"));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (!onClick) return;
                         const QRect clicked = StatusMenuPlacement::itemFrame(frame(), QCursor::pos());
                         const double timestamp = ui::StatusItemPlacement::timestampNow();
                         if (reason == QSystemTrayIcon::Trigger) onClick(Click::left, clicked, timestamp);
                         if (reason == QSystemTrayIcon::Context) onClick(Click::right, clicked, timestamp);
                     });
    icon_->show();
}

TrayStatusItem::~TrayStatusItem() = default;

std::optional<QRect> TrayStatusItem::frame() const {
    const QRect geometry = icon_->geometry();
    if (geometry.isEmpty()) return std::nullopt;
    return geometry;
}

void TrayStatusItem::popUpMenu(QMenu* menu, QPoint position) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(position);
}

}  // namespace harlune::app
