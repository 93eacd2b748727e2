#pragma once

#include <cstdint>
#include <vector>

#include <QWidget>

#include "devices/AudioDeviceInfo.h"
#include "ui/design/KeyedWidgetList.h"
#include "ui/mixer/OutputDeviceRow.h"

class QScrollArea;

namespace harlune {
class MixerRoutingModel;
}

namespace harlune::ui {

class CurrentPageStack;

// The Devices tab: one OutputDeviceRow per device of the model's output device list, in its order,
// or a hint when the list is empty. A row is made when its device appears, updated in place from
// the model's published values and removed when its device goes; the rows' changes call the model
// at once, with the row's device. Main thread only.
class OutputDevicesView : public QWidget {
public:
    explicit OutputDevicesView(MixerRoutingModel& mixer, QWidget* parent = nullptr);

    // What a row shows for `device`, read from the model.
    OutputDeviceRow::State rowState(const AudioDeviceInfo& device) const;

    bool showsEmptyState() const;
    QWidget* emptyState() const { return emptyState_; }
    QScrollArea* list() const { return list_; }
    // The rows in the list's order.
    std::vector<OutputDeviceRow*> rows() const { return rows_; }
    OutputDeviceRow* row(std::uint32_t deviceID) const { return keyedRows_.find(deviceID); }

private:
    QWidget* buildEmptyState();
    QScrollArea* buildList();
    void refreshList();
    void refreshRows();
    OutputDeviceRow* makeRow(std::uint32_t deviceID);

    MixerRoutingModel& mixer_;
    CurrentPageStack* pages_;  // only the page shown asks for room
    QWidget* emptyState_;
    QScrollArea* list_;
    KeyedWidgetList<std::uint32_t, OutputDeviceRow> keyedRows_;
    std::vector<OutputDeviceRow*> rows_;
};

}  // namespace harlune::ui
