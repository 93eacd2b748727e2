#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "devices/AudioDeviceInfo.h"

class QAbstractButton;
class QLabel;

namespace harlune {
class MixerPanelModel;
}

namespace harlune::ui {

class HRPercentLabel;
class HRSlider;

// The panel's first card: the system output's volume, or, while the system output is taken over,
// the master volume and mute of everything the mixer plays. It shows the model's values and sends
// every change back through the model.
class MasterVolumeCard : public QWidget {
public:
    explicit MasterVolumeCard(MixerPanelModel& mixer, QWidget* parent = nullptr);

    // The names of the master outputs, in order: each device's short name, "Unknown device" for an
    // ID not in `devices`; none without outputs.
    static std::optional<QString> masterOutputDescription(const std::vector<std::uint32_t>& masterOutputDeviceIDs,
                                                          const std::vector<AudioDeviceInfo>& devices);
    // "A", "A & B", or for three and more the first and how many others ("A +3"); none when empty.
    static std::optional<QString> joinDeviceNames(const QStringList& names);

    bool isTakenOver() const;
    // The master volume while taken over, else the system volume.
    double masterSliderValue() const;
    void setMasterVolume(double value);
    // Only reachable while taken over.
    void toggleMasterMute();

    // The speaker tile: while taken over the master's mute button, otherwise a picture hidden
    // from assistive technology. icon() is the one shown.
    QWidget* icon() const;
    QAbstractButton* muteButton() const { return muteButton_; }
    QLabel* title() const { return title_; }
    QLabel* allApps() const { return allApps_; }
    HRSlider* slider() const { return slider_; }
    HRPercentLabel* percent() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    MixerPanelModel& mixer_;
    QAbstractButton* muteButton_;
    QWidget* tile_;
    QLabel* title_;
    QLabel* allApps_;
    HRSlider* slider_;
    HRPercentLabel* percent_;
};

}  // namespace harlune::ui
