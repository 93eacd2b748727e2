#pragma once

#include <QWidget>

#include "devices/OutputDeviceKind.h"

namespace harlune::ui {

// A device card's icon: the symbol of the device's kind in white on a 28 × 28 rounded tile, filled
// with the accent gradient while the device is active (shared and enabled), else the tile fill.
// Decoration only: the card's name says which device it is.
class DeviceKindTile : public QWidget {
public:
    static constexpr int side = 28;

    explicit DeviceKindTile(QWidget* parent = nullptr);

    void setState(OutputDeviceKind kind, bool active);
    QString symbol() const { return symbol_; }
    bool isActive() const { return active_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool active_ = false;
};

}  // namespace harlune::ui
