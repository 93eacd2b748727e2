#pragma once

#include <memory>

#include "app/StatusItem.h"

class QSystemTrayIcon;

namespace harlune::app {

// The status item in the desktop's system tray, with the project's own monochrome waveform.
class TrayStatusItem final : public StatusItem {
public:
    // None when the desktop has no tray.
    static std::unique_ptr<TrayStatusItem> create();
    ~TrayStatusItem() override;

    std::optional<QRect> frame() const override;
    void popUpMenu(QMenu* menu, QPoint position) override;

private:
    TrayStatusItem();
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace harlune::app
