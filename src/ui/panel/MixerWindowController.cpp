#include "ui/panel/MixerWindowController.h"

#include <algorithm>
#include <utility>

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "mixer/MixerPanelModel.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/design/HRAppearance.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRPanelStyle.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerPanel.h"
#include "ui/panel/PanelPlacement.h"
#include "ui/panel/QtOutsideClickMonitor.h"

namespace harlune::ui {

namespace {

constexpr QSize panelSize{480, 720};

struct Screens {
    std::vector<PanelPlacement::Screen> list;
    std::optional<std::size_t> primary;
};

// Where `menu`, opened by a click at `at`, goes: where Qt puts a menu opened at the pointer, flowing
// from it and above it where there is no room below. Qt itself puts it so only while the pointer is
// still within a few pixels of `at`, and otherwise flush with the screen's edge, over what was
// clicked: placed here, it does not depend on where the pointer went after the click.
QPoint menuPlace(const QMenu& menu, QPoint at) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) return at;
    const QRect room = screen->availableGeometry();
    const QSize size = menu.sizeHint();
    const int margin = menu.style()->pixelMetric(QStyle::PM_MenuDesktopFrameWidth, nullptr, &menu);
    QPoint place = at;
    if (menu.isRightToLeft()) place.rx() -= size.width();
    if (at.y() + size.height() - 1 > room.bottom() - margin) {
        place.setY(std::min(at.y() - (size.height() + margin), room.bottom() - margin - size.height() + 1));
    }
    return place;
}

Screens currentScreens() {
    Screens screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary) screens.primary = screens.list.size();
        screens.list.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return screens;
}

// Fits and moves the panel onto the screen chosen for the pointer and `anchor`; leaves it where it
// is when the desktop reports no screen.
void place(MixerPanel& panel, const std::optional<QRect>& anchor, bool fit) {
    const Screens screens = currentScreens();
    const auto index = PanelPlacement::screenForAnchor(screens.list, QCursor::pos(), anchor, screens.primary);
    if (!index) return;
    const PanelPlacement::Screen& screen = screens.list[*index];
    if (fit) {
        // First the least size, which a small screen lowers: the panel could not shrink below it.
        panel.setLeastSize(PanelPlacement::leastSize(MixerPanel::minimumPanelSize, panel.size(), screen));
        panel.resize(PanelPlacement::fittedSize(panel.size(), screen));
    }
    panel.move(PanelPlacement::origin(panel.size(), anchor, screen));
}

}  // namespace

MixerWindowController::MixerWindowController(MixerPanelModel& mixer, MenuProvider menuProvider, ShellRequests requests,
                                             Services services)
    : mixer_(mixer),
      menuProvider_(std::move(menuProvider)),
      requests_(std::move(requests)),
      defaults_(services.defaults),
      meterClock_(services.meterClock ? *services.meterClock : VUMeterTick::shared()),
      outsideClicks_(services.outsideClicks ? std::move(services.outsideClicks)
                                            : std::make_unique<QtOutsideClickMonitor>()) {}

MixerWindowController::~MixerWindowController() {
    outsideClickMonitor_.reset();
    stopMeterTicking();
}

void MixerWindowController::show(std::optional<QRect> anchor) {
    if (!panel_) makePanel(anchor);
    if (!anchor) anchor = statusItemFrameProvider_();
    place(*panel_, anchor, true);

    // Before the panel is mapped: a press the instant it is seen is heard.
    if (!outsideClickMonitor_) {
        QPointer<MixerWindowController> self(this);
        outsideClickMonitor_ = outsideClicks_->install([self](const OutsideClickMonitor::Click& click) {
            if (self) self->recordOutsideMouseDown(click);
        });
    }

    panel_->show();
    panel_->raise();
    // An X11 window takes keys only once activated, so the panel is activated on every show. The
    // panel itself takes the focus: no control is focused on opening.
    panel_->activateWindow();
    panel_->setFocus(Qt::ActiveWindowFocusReason);
    startMeterTicking();
}

void MixerWindowController::hidePanel() {
    outsideClickMonitor_.reset();
    if (panel_) panel_->hide();
    stopMeterTicking();
}

void MixerWindowController::toggle(std::optional<QRect> anchor) {
    if (isPanelVisible()) {
        hidePanel();
    } else {
        show(anchor);
    }
}

void MixerWindowController::handleStatusItemClick(std::optional<QRect> anchor, std::optional<double> timestamp) {
    const auto record = std::exchange(outsideMouseDown_, std::nullopt);
    switch (StatusItemPlacement::clickAction(!isPanelVisible(), record, anchor, timestamp)) {
        case StatusItemPlacement::ClickAction::show: show(anchor); break;
        case StatusItemPlacement::ClickAction::hide: hidePanel(); break;
    }
}

void MixerWindowController::setStatusItemFrameProvider(StatusItemFrameProvider provider) {
    statusItemFrameProvider_ = std::move(provider);
}

void MixerWindowController::togglePinned() {
    pinned_ = !pinned_;
    pinnedHolder_.pinned.set(pinned_);
}

void MixerWindowController::applyStoredAppearance() {
    if (view_) view_->setAppearance(resolveStoredAppearance(defaults_.string(std::string(appearanceDefaultsKey))));
}

bool MixerWindowController::isPanelVisible() const {
    return panel_ && panel_->isVisible();
}

bool MixerWindowController::outsideClickKeepsPanel(bool pinned, bool suppressAutoHide,
                                                   const MixerRuntimeState& runtimeState,
                                                   const std::optional<QRect>& statusItemFrame, QPoint pointer) {
    return pinned || suppressAutoHide || runtimeState.kind == MixerRuntimeState::Kind::needsPermission ||
           (statusItemFrame && statusItemFrame->contains(pointer));
}

void MixerWindowController::makePanel(const std::optional<QRect>& anchor) {
    QPointer<MixerWindowController> self(this);
    MixerView::Actions actions{[self] { if (self) self->togglePinned(); },
                               [self] { if (self) self->showContextMenu(); },
                               requests_.installDriver, requests_.openPrivacySettings};
    const HRAppearance theme = resolveStoredAppearance(defaults_.string(std::string(appearanceDefaultsKey)));
    view_ = new MixerView(mixer_, pinnedHolder_, std::move(actions), theme);
    panel_ = std::make_unique<MixerPanel>(view_);
    panel_->resize(panelSize);
    panel_->onCancel = [self] { if (self) self->hidePanel(); };
    panel_->onClose = [self] { if (self) self->panelClosed(); };
    place(*panel_, anchor, false);
}

void MixerWindowController::recordOutsideMouseDown(const OutsideClickMonitor::Click& click) {
    outsideMouseDown_ = StatusItemPlacement::MouseDown{click.location, click.timestamp, isPanelVisible()};
    handleOutsideClick(click.location);
}

void MixerWindowController::handleOutsideClick(QPoint pointer) {
    if (outsideClickKeepsPanel(pinned_, suppressAutoHide_, mixer_.runtimeState(), statusItemFrameProvider_(), pointer)) {
        return;
    }
    hidePanel();
}

void MixerWindowController::showContextMenu() {
    if (!panel_) return;
    // Opened by a click, at the click, though the pointer may have gone on before it was read.
    const QPoint at = panel_->lastClickAt().value_or(QCursor::pos());
    QPointer<MixerWindowController> self(this);
    suppressAutoHide_ = true;
    const std::unique_ptr<QMenu> menu = menuProvider_ ? menuProvider_() : nullptr;
    if (menu) {
        // Opened over the panel, it looks like the panel, in the panel's theme.
        HRPanelStyle::dress(menu.get(), HRAppearanceKey::of(view_));
        // Returns once the menu has closed, with no item chosen in advance.
        menu->exec(menuPlace(*menu, at));
    }
    if (self) suppressAutoHide_ = false;
}

void MixerWindowController::panelClosed() {
    outsideClickMonitor_.reset();
    stopMeterTicking();
}

void MixerWindowController::startMeterTicking() {
    if (vuTicking_) return;
    vuTicking_ = true;
    meterClock_.subscribe();
}

void MixerWindowController::stopMeterTicking() {
    if (!vuTicking_) return;
    vuTicking_ = false;
    meterClock_.unsubscribe();
}

}  // namespace harlune::ui
