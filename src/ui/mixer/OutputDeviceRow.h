#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "devices/AudioDeviceInfo.h"
#include "ui/controls/HRPill.h"

class QLabel;

namespace harlune::ui {

class DeviceKindTile;
class HRAccentSwitch;
class HRPercentLabel;
class HRSlider;
class SyncDelaySlider;

// One output device of the Devices tab: its kind, short name and status, the Enabled switch, its
// volume and its sync delay. It holds no state of the device: setState() shows what the model
// publishes (never signalling), and every change the user makes goes at once to the callbacks,
// which call the model; what the model publishes back is what the card then shows.
class OutputDeviceRow : public QWidget {
public:
    struct State {
        AudioDeviceInfo device{};
        bool isShared = false;
        // 0...1; none while the model holds no volume for the device.
        std::optional<double> volume{};
        bool enabled = true;
        double syncDelay = 0;  // milliseconds
        bool operator==(const State&) const = default;
    };

    struct Pill {
        QString text;
        HRPill::Style style;
        std::optional<QString> symbol;
        QString tooltip;
        bool operator==(const Pill&) const = default;
    };
    // Disabled, else Shared, else Not shared.
    static Pill pill(bool enabled, bool isShared);
    // "120 ms": the delay as the slider shows it.
    static QString syncDelayText(double milliseconds);

    OutputDeviceRow(std::function<void(double)> onVolumeChange, std::function<void(double)> onSyncDelayChange,
                    std::function<void(bool)> onEnabledChange, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return state_; }
    // Shared and enabled: the card and its tile are drawn brighter.
    bool isActive() const { return state_.isShared && state_.enabled; }

    DeviceKindTile* tile() const { return tile_; }
    QLabel* nameLabel() const { return name_; }
    HRPill* pillView() const { return pill_; }
    HRAccentSwitch* enabledSwitch() const { return switch_; }
    QWidget* volumeRow() const { return volumeRow_; }
    HRSlider* volumeSlider() const { return volumeSlider_; }
    HRPercentLabel* percentLabel() const { return percentLabel_; }
    QWidget* syncRow() const { return syncRow_; }
    SyncDelaySlider* syncSlider() const { return syncSlider_; }
    QLabel* syncReadout() const { return syncReadout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLayout* headerRow();
    void buildVolumeRow();
    void buildSyncRow();

    std::function<void(double)> onVolumeChange_;
    std::function<void(double)> onSyncDelayChange_;
    std::function<void(bool)> onEnabledChange_;
    State state_;
    DeviceKindTile* tile_;
    QLabel* name_;
    HRPill* pill_;
    HRAccentSwitch* switch_;
    QWidget* volumeRow_;
    HRSlider* volumeSlider_;
    HRPercentLabel* percentLabel_;
    QWidget* syncRow_;
    SyncDelaySlider* syncSlider_;
    QLabel* syncReadout_;
};

}  // namespace harlune::ui
