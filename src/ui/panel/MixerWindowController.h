#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QRect>

#include "mixer/MixerRuntimeState.h"
#include "platform/dispatch/Subscription.h"
#include "ui/mixer/PinnedStateHolder.h"
#include "ui/panel/OutsideClickMonitor.h"
#include "ui/panel/StatusItemPlacement.h"

class QMenu;

namespace harlune {
class MixerPanelModel;
}

namespace harlune::platform {
class UserDefaults;
}  // namespace harlune::platform

namespace harlune::ui {

class MixerPanel;
class MixerView;
class VUMeterTick;

// Owns the floating panel that drops down under the status item: makes it on the first show with
// the mixer view as its only content, fits it to the screen and places it, shows and hides it,
// hides it again on a click outside the application (unless it is pinned or something holds it
// open), and holds one subscription of the meter clock exactly while the panel is shown.
//
// Shown means: the panel is visible, the outside-click monitor is installed (when the desktop gives
// one) and the meter clock is subscribed. Every hide, whatever its cause (hidePanel, Escape, the
// panel being closed, an outside click), leaves none of them held.
//
// Rectangles and points are in Qt's global coordinates. Time stamps are in seconds on
// StatusItemPlacement::timestampNow()'s clock. Main thread only; made once by the application and
// kept until it ends.
class MixerWindowController : public QObject {
public:
    // Builds the menu the panel's settings button pops up. The controller owns the menu it returns
    // and deletes it once the menu has closed; none shows nothing.
    using MenuProvider = std::function<std::unique_ptr<QMenu>()>;
    // The status item's rectangle; none while the desktop does not say where it is.
    using StatusItemFrameProvider = std::function<std::optional<QRect>()>;

    // What the panel's buttons ask of the application.
    struct ShellRequests {
        std::function<void()> installDriver;        // the driver banner's button
        std::function<void()> openPrivacySettings;  // the permission prompt's
    };

    struct Services {
        platform::UserDefaults& defaults;  // holds the stored theme
        VUMeterTick* meterClock = nullptr;  // none: VUMeterTick::shared()
        std::unique_ptr<OutsideClickMonitor> outsideClicks{};  // none: QtOutsideClickMonitor
    };

    // Makes no panel yet.
    MixerWindowController(MixerPanelModel& mixer, MenuProvider menuProvider, ShellRequests requests, Services services);
    ~MixerWindowController() override;

    MixerWindowController(const MixerWindowController&) = delete;
    MixerWindowController& operator=(const MixerWindowController&) = delete;

    // Shows the panel under `anchor` (the status item's rectangle; none: the provider's), on the
    // screen under the pointer, and activates it so that it takes keys. A show while shown fits,
    // places and raises the panel again and holds nothing twice.
    void show(std::optional<QRect> anchor = std::nullopt);
    void hidePanel();
    // Shows a hidden panel, hides a visible one.
    void toggle(std::optional<QRect> anchor = std::nullopt);
    // A left click on the status item: shows or hides, see StatusItemPlacement::clickAction.
    void handleStatusItemClick(std::optional<QRect> anchor, std::optional<double> timestamp);

    void setStatusItemFrameProvider(StatusItemFrameProvider provider);

    // While set, an outside click leaves the panel open (the application sets it around its alerts
    // and driver operations; the controller while the panel's menu is up).
    bool suppressAutoHide() const { return suppressAutoHide_; }
    void setSuppressAutoHide(bool suppress) { suppressAutoHide_ = suppress; }

    // The last mouse-down the outside-click monitor saw, consumed by the next status-item click;
    // the application clears it on a right click of the status item.
    const std::optional<StatusItemPlacement::MouseDown>& outsideMouseDown() const { return outsideMouseDown_; }
    void clearOutsideMouseDown() { outsideMouseDown_.reset(); }

    // While pinned an outside click leaves the panel open. Pinning shows and hides nothing, and is
    // not kept across launches.
    bool pinned() const { return pinned_; }
    void togglePinned();
    PinnedStateHolder& pinnedHolder() { return pinnedHolder_; }

    // Reads the stored theme again and redraws the panel with it; the status menu calls it after
    // storing the user's choice.
    void applyStoredAppearance();

    // None before the first show; then the same panel for the controller's life.
    MixerPanel* panel() const { return panel_.get(); }
    MixerView* view() const { return view_; }
    bool isPanelVisible() const;

    // Whether an outside click leaves the panel open: pinned, suppressed, the mixer waiting for the
    // capture permission (its prompt is in the panel), or the pointer on the status item (whose
    // own click decides).
    static bool outsideClickKeepsPanel(bool pinned, bool suppressAutoHide, const MixerRuntimeState& runtimeState,
                                       const std::optional<QRect>& statusItemFrame, QPoint pointer);

private:
    void makePanel(const std::optional<QRect>& anchor);
    void recordOutsideMouseDown(const OutsideClickMonitor::Click& click);
    void handleOutsideClick(QPoint pointer);
    void showContextMenu();
    void panelClosed();
    void startMeterTicking();
    void stopMeterTicking();

    MixerPanelModel& mixer_;
    const MenuProvider menuProvider_;
    const ShellRequests requests_;
    platform::UserDefaults& defaults_;
    VUMeterTick& meterClock_;
    const std::unique_ptr<OutsideClickMonitor> outsideClicks_;
    StatusItemFrameProvider statusItemFrameProvider_ = [] { return std::optional<QRect>(); };
    bool pinned_ = false;
    bool suppressAutoHide_ = false;
    std::optional<platform::Subscription> outsideClickMonitor_;
    std::optional<StatusItemPlacement::MouseDown> outsideMouseDown_;
    PinnedStateHolder pinnedHolder_;
    bool vuTicking_ = false;
    std::unique_ptr<MixerPanel> panel_;
    MixerView* view_ = nullptr;  // the panel's content
};

}  // namespace harlune::ui
