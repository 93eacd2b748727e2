/*
 * Builds the shell at launch around one mixer, opens the panel when the mixer needs the user, and
 * takes everything down through a termination handshake. Callbacks handed to the mixer, the
 * timers, the queue and the logger hold only a weak pointer, so a late one does nothing once the
 * delegate is gone. Launch connects the panel, the status item and the state subscription before
 * it starts the mixer. From then on mixerStarted_ decides whether quitting has anything to stop.
 */
#include "app/AppDelegate.h"

#include <QMenu>

#include "mixer/MixerPanelModel.h"
#include "platform/defaults/UserDefaults.h"
#include "services/AppSettingsStore.h"

namespace harlune::app {

namespace {

bool needsUser(const MixerRuntimeState& state) {
    return state.kind == MixerRuntimeState::Kind::needsPermission || state.kind == MixerRuntimeState::Kind::bypassed;
}

}  // namespace

// The constructor is private, which std::make_shared cannot reach; the delegate must still be
// owned by a shared_ptr, because weak_from_this() gives an empty pointer otherwise.
std::shared_ptr<AppDelegate> AppDelegate::create(Dependencies dependencies, platform::Executor& mainQueue) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(dependencies), mainQueue));
}

// dependencies_ is declared before settingsStore_, so the store gets the defaults from the member
// and not from the moved-from parameter.
AppDelegate::AppDelegate(Dependencies dependencies, platform::Executor& mainQueue)
    : dependencies_(std::move(dependencies)),
      mainQueue_(mainQueue),
      settingsStore_(std::make_shared<AppSettingsStore>(dependencies_.defaults)),
      trayPlacement_(mainQueue) {}

AppDelegate::~AppDelegate() {
    terminationTimer_.cancel();
    noTrayShow_.cancel();
}

ShellMixer& AppDelegate::mixer() {
    if (!mixer_) mixer_ = dependencies_.makeMixer(settingsStore_);
    return *mixer_;
}

void AppDelegate::applicationWillFinishLaunching() {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto claim = dependencies_.claimSingleInstance([weak] {
        if (auto self = weak.lock()) self->reopen();
    });
    // Nothing has started at this point, so applicationShouldTerminate() answers now, without the
    // handshake.
    if (claim != SingleInstance::Claim::first) dependencies_.terminate();
}

void AppDelegate::applicationDidFinishLaunching() {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    dependencies_.checkSettingsFolder();
    LegacyBrowserBridge::remove(*dependencies_.defaults, dependencies_.legacyFolders());
    ShellMixer& mixer = this->mixer();

    windowController_ = dependencies_.makeWindowController(
        mixer.model(),
        [weak]() -> std::unique_ptr<QMenu> {
            if (auto self = weak.lock()) return self->buildStatusMenu();
            return nullptr;
        },
        {.installDriver =
             [weak] {
                 if (auto self = weak.lock()) self->confirmInstallOrUpdateDriver();
             },
         .openPrivacySettings =
             [weak] {
                 if (auto self = weak.lock()) self->openPrivacySettings();
             }});
    statusItem_ = dependencies_.makeStatusItem();
    statusItem_->onClick = [weak](StatusItem::Click click, QRect frame, double timestamp) {
        if (auto self = weak.lock()) self->statusItemClicked(click, frame, timestamp);
    };
    windowController_->setStatusItemFrameProvider([weak]() -> std::optional<QRect> {
        if (auto self = weak.lock()) return self->statusItemFrame();
        return std::nullopt;
    });
    // A tray that is there places the icon in a moment; one that starts later must not hold the
    // launch's shows.
    const bool inTray = statusItem_->isInTray();
    if (inTray) {
        // The condition also holds when the delegate is gone, so the wait does not go on without
        // it.
        trayPlacement_.start([weak] {
            const auto self = weak.lock();
            return !self || self->statusItemFrame();
        });
    }

    // Without an endpoint the consent cannot be kept on.
    if (!dependencies_.configuredEndpoint()) {
        // The old value is read before the setter replaces it, because persist() takes it.
        const bool wasEnabled = settingsStore_->remoteLoggingEnabled();
        settingsStore_->setRemoteLoggingEnabled(false);
        settingsStore_->persist(wasEnabled);
    }
    mainQueue_.post([weak] {
        if (auto self = weak.lock()) {
            self->dependencies_.logger.setRemoteLoggingEnabled(self->settingsStore_->remoteLoggingEnabled());
        }
    });

    // Each change of the runtime state, paired with the one before it (at first: starting); a
    // repeat is not a change.
    auto last = std::make_shared<std::optional<MixerRuntimeState>>();
    // `last` starts empty and equals no state, so the first delivery passes even when it is
    // starting; needsPermission delivered twice in a row opens the panel once.
    cancellables_.push_back(mixer.model().runtimeState.subscribe([weak, last](const MixerRuntimeState& state) {
        if (*last == state) return;
        const MixerRuntimeState from = last->value_or(MixerRuntimeState::starting());
        *last = state;
        if (auto self = weak.lock()) self->handleRuntimeTransition(from, state);
    }));

    if (!settingsStore_->hasCompletedFirstRun()) {
        showUnderStatusItem();
    } else if (!inTray) {
        // Without a tray nothing else reaches the panel; a tray that comes within the grace does.
        noTrayShow_ = mainQueue_.after(lateTrayGrace, [weak] {
            const auto self = weak.lock();
            if (self && !self->statusItem_->isInTray()) self->showUnderStatusItem();
        });
    }
    // Set before start(), so a termination requested while the mixer is starting still stops it.
    mixerStarted_ = true;
    mixer.start();
}

// Only the new state counts: going from needsPermission to bypassed asks for the panel again.
void AppDelegate::handleRuntimeTransition(const MixerRuntimeState&, const MixerRuntimeState& to) {
    if (needsUser(to)) showUnderStatusItem();
}

void AppDelegate::showUnderStatusItem() {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    trayPlacement_.whenPlaced([weak] {
        const auto self = weak.lock();
        if (self && self->windowController_) self->windowController_->show(self->statusItemFrame());
    });
}

// Can run before launch has built the shell: without a window controller nothing happens. With the
// icon in the tray, a hidden panel stays hidden.
void AppDelegate::reopen() {
    const bool inTray = statusItem_ && statusItem_->isInTray();
    if (windowController_ && (!inTray || windowController_->isPanelVisible())) {
        noTrayShow_.cancel();  // shown now
        windowController_->show(statusItemFrame());
    }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // stopMixer() clears mixerStarted_ at once, so a second request during the handshake arrives
    // here and must get later, not now.
    if (!mixerStarted_) return terminationPending_ ? TerminateReply::later : TerminateReply::now;
    if (terminationPending_) return TerminateReply::later;
    terminationPending_ = true;
    stopMixer();

    // Whichever comes first lets the process exit: the logger has written what is left, or a
    // second has passed.
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::Executor& mainQueue = mainQueue_;
    // The callback only posts; the weak pointer is locked on the main queue, so the logger's
    // thread never touches the delegate or releases it last.
    dependencies_.logger.shutdown([weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) self->replyToTermination();
        });
    });
    terminationTimer_ = mainQueue_.after(loggerShutdownLimit, [weak] {
        if (auto self = weak.lock()) self->replyToTermination();
    });
    return TerminateReply::later;
}

// Both the logger and the timer can end up here; the flag lets the first one answer and turns the
// other into a no-op.
void AppDelegate::replyToTermination() {
    if (terminationReplied_) return;
    terminationReplied_ = true;
    terminationTimer_.cancel();
    dependencies_.replyToTermination();
}

// Does nothing after a handshake, which has already stopped the mixer; it matters for an exit that
// skipped it.
void AppDelegate::applicationWillTerminate() { stopMixer(); }

void AppDelegate::stopMixer() {
    if (!mixerStarted_) return;
    // Cleared before any mixer call, so a nested call returns at once.
    mixerStarted_ = false;
    ShellMixer& mixer = this->mixer();
    // Takeover and pending recovery are turned off before the defaults are restored, so that
    // neither undoes the restore. The shutting-down mark covers the restore alone, and the driver
    // is told to withdraw only after the mixer has stopped.
    mixer.setAutoTakeoverSuppressed(true);
    mixer.clearPendingDriverRecovery();
    mixer.setShuttingDown(true);
    mixer.restoreSystemDefaults();
    mixer.setShuttingDown(false);
    mixer.stop();
    dependencies_.postDriverDeactivate();
}

}  // namespace harlune::app
