#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "ui/design/KeyedWidgetList.h"

namespace harlune {
class MixerRoutingModel;
}

namespace harlune::ui {

class DeviceCheckBox;
class RoutingScrollArea;

// The shared-outputs popover: one check box per listed device, ticked for the shared outputs. A
// click adds or removes a master output while the system output is taken over, and otherwise makes
// the device the system output; which of the two is decided at the click. The last shared output
// cannot be unticked and a disabled output cannot be ticked.
class SharedOutputEditor : public QWidget {
public:
    // `onManageDevices` runs for "Manage devices…" (the card closes the popover, then shows the
    // Devices tab).
    SharedOutputEditor(MixerRoutingModel& mixer, std::function<void()> onManageDevices, QWidget* parent = nullptr);

    // min(38 × n + 4, 240) for n listed devices.
    static int listHeight(std::size_t deviceCount);

    DeviceCheckBox* checkBox(std::uint32_t deviceID) const { return boxes_.find(deviceID); }
    RoutingScrollArea* list() const { return list_; }

private:
    void refresh();
    void clicked(std::uint32_t deviceID);

    MixerRoutingModel& mixer_;
    RoutingScrollArea* list_;
    KeyedWidgetList<std::uint32_t, DeviceCheckBox> boxes_;
};

}  // namespace harlune::ui
