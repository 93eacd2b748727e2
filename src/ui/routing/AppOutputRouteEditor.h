#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "devices/AudioDeviceInfo.h"
#include "ui/design/KeyedWidgetList.h"

class QLabel;

namespace harlune {
class AppAudioState;
class MixerRoutingModel;
}  // namespace harlune

namespace harlune::ui {

class DeviceCheckBox;
class DisconnectedOutputRow;
class HRSegment;
class RoutingScrollArea;
struct RouteInputs;
class SymbolLabel;

// The route popover of an application: "Shared" or "Custom outputs"; for a shared route the shared
// outputs with their kind symbols, for a custom one a check box per listed device and a row per
// chosen output that is no longer connected; and, when a chosen output is unusable, where the
// application really plays. Every change goes through the model; the editor shows what the row
// and the model publish back.
class AppOutputRouteEditor : public QWidget {
public:
    AppOutputRouteEditor(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer, QWidget* parent = nullptr);

    // The devices of every output device, in that order, that the panel lists or the row uses: a
    // device hidden from the list (a virtual one) appears only while this row plays to it.
    static std::vector<AudioDeviceInfo> listedDevices(const RouteInputs& route, const std::vector<AudioDeviceInfo>& visible);
    // Some selected UID matches `uid` once both are normalised.
    static bool isSelected(const std::vector<std::string>& selectedUIDs, std::string_view uid);
    // The selected UIDs, in order, that name no output device.
    static std::vector<std::string> disconnectedUIDs(const RouteInputs& route);
    // The short names of the devices the row's session plays to, joined by ", ".
    static QString playingOnNames(const std::vector<std::uint32_t>& activeOutputIDs, const std::vector<AudioDeviceInfo>& devices);
    // min(38 × rows + 4, 240).
    static int listHeight(std::size_t rowCount);

    QLabel* title() const { return title_; }
    HRSegment* picker() const { return picker_; }
    QLabel* summary() const { return summary_; }
    RoutingScrollArea* customList() const { return customList_; }
    DeviceCheckBox* checkBox(std::uint32_t deviceID) const { return boxes_.find(deviceID); }
    DisconnectedOutputRow* disconnectedRow(const std::string& uid) const { return disconnected_.find(uid); }
    QWidget* sharedList() const { return sharedList_; }
    SymbolLabel* sharedLabel(std::uint32_t deviceID) const { return sharedLabels_.find(deviceID); }
    QLabel* noSharedOutputs() const { return noShared_; }
    QWidget* footer() const { return footer_; }
    QLabel* playingOn() const { return playingOn_; }

private:
    void refresh();
    void refreshCustom(const RouteInputs& route);
    void refreshShared(const RouteInputs& route);
    void pick(int value);
    void toggle(std::string uid);

    std::shared_ptr<AppAudioState> app_;
    MixerRoutingModel& mixer_;
    QLabel* title_;
    HRSegment* picker_;
    QLabel* summary_;
    RoutingScrollArea* customList_;
    KeyedWidgetList<std::uint32_t, DeviceCheckBox> boxes_;
    KeyedWidgetList<std::string, DisconnectedOutputRow> disconnected_;
    QWidget* sharedList_;
    KeyedWidgetList<std::uint32_t, SymbolLabel> sharedLabels_;
    QLabel* noShared_;
    QWidget* footer_;
    QLabel* playingOn_;
};

}  // namespace harlune::ui
