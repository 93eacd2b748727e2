#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "platform/dispatch/Subscription.h"
#include "ui/controls/HRPill.h"
#include "ui/mixer/VUMeterTick.h"

namespace harlune {
class AppAudioState;
class MixerRoutingModel;
}  // namespace harlune

namespace harlune::ui {

class AppIconTile;
class AppOutputRouteControl;
class Divider;
class ElidedLabel;
class HRIconButton;
class HRPercentLabel;
class HRSlider;

// One application of the panel's list: its icon, name and status, the pin and mute buttons, its
// volume with the live level drawn on the slider, and where it plays (AppOutputRouteControl).
// Volume and mute go straight to the row's own setters; pinning belongs to the list, which the card
// only asks through `onPinChange`. The routing model is handed on to the route control.
//
// Everything shown is the row's published state, except the meter's level, the card's own: it
// starts at 0, changes only on a tick of the meter clock (jumping up to a higher peak, else
// falling by 18 %) and stands still while the card is hidden or the clock is stopped.
// Main thread only.
class AppChannelView : public QWidget {
public:
    struct StatusPill {
        QString text;
        HRPill::Style style;
        std::optional<QString> symbol;
        bool operator==(const StatusPill&) const = default;
    };
    // Muted, else Playing, else Idle when pinned, else Recent.
    static StatusPill statusPill(bool isMuted, bool isCurrentlyOutputting, bool isPinned);
    // A silent row that is not muted is dimmed.
    static double nameOpacity(bool isCurrentlyOutputting, bool isMuted);
    // The level after one tick that read `peak`.
    static float nextMeterLevel(float level, float peak);

    static constexpr float meterDecay = 0.82f;

    AppChannelView(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer, std::function<void(bool)> onPinChange,
                   VUMeterTick& tick = VUMeterTick::shared(), QWidget* parent = nullptr);

    const std::shared_ptr<AppAudioState>& app() const { return app_; }
    // The base name followed by the display suffix: "Player (2)".
    QString name() const;
    float meterLevel() const { return meterLevel_; }
    // The original theme frames the card; the others separate cards with a divider.
    bool isFramed() const { return framed_; }
    // The name and the pill are drawn at this opacity.
    double nameColumnOpacity() const;

    AppIconTile* iconTile() const { return iconTile_; }
    ElidedLabel* nameLabel() const { return nameLabel_; }
    HRPill* pill() const { return pill_; }
    HRIconButton* pinButton() const { return pinButton_; }
    HRIconButton* muteButton() const { return muteButton_; }
    HRSlider* slider() const { return slider_; }
    HRPercentLabel* percentLabel() const { return percentLabel_; }
    AppOutputRouteControl* routeControl() const { return routeControl_; }
    Divider* divider() const { return divider_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLayout* headerRow();
    QLayout* sliderRow();
    void refreshHeader();
    void refreshVolume();
    void updateMeter();
    void applyTheme();
    void placeDivider();

    std::shared_ptr<AppAudioState> app_;
    std::function<void(bool)> onPinChange_;
    AppIconTile* iconTile_;
    QWidget* nameColumn_;
    ElidedLabel* nameLabel_;
    HRPill* pill_;
    HRIconButton* pinButton_;
    HRIconButton* muteButton_;
    HRSlider* slider_;
    HRPercentLabel* percentLabel_;
    AppOutputRouteControl* routeControl_;
    Divider* divider_;
    bool framed_ = false;
    float meterLevel_ = 0;
    platform::Subscription ticks_;
};

}  // namespace harlune::ui
