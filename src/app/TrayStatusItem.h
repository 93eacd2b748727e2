#pragma once

#include <memory>
#include <optional>

#include <QSystemTrayIcon>

#include "app/StatusItem.h"

namespace harlune::app {

// The status item in the desktop's system tray, with the project's own monochrome waveform.
class TrayStatusItem final : public StatusItem {
public:
    // Made also when the desktop has no tray yet: the icon goes into the first tray that starts.
    TrayStatusItem();
    ~TrayStatusItem() override;

    // The click a tray activation is. The second press of a quick pair arrives as a double click
    // only; it is a click of its own, so that clicking twice opens and closes the panel.
    static std::optional<Click> clickFor(QSystemTrayIcon::ActivationReason reason);

    bool isInTray() const override;
    std::optional<QRect> frame() const override;
    // What the tray's `geometry` of the icon tells. Until the tray has embedded the icon, its window
    // stands at the desktop's origin: a rectangle there is no place yet. (An icon a tray really puts
    // at the origin pixel is taken for one not yet placed: its clicks still anchor the panel.)
    static std::optional<QRect> placedFrame(const QRect& geometry);
    void popUpMenu(QMenu* menu, QPoint position) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace harlune::app
