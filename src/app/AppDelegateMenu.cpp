// The status item, the status menu and its alerts.

#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShortcut>

#include "app/AppDelegate.h"
#include "app/ShellTexts.h"
#include "app/StatusMenuPlacement.h"
#include "mixer/AudioDriverInstallError.h"
#include "mixer/MixerPanelModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/privileged/PrivilegedRunner.h"
#include "services/AppSettingsStore.h"
#include "ui/design/HRAppearance.h"

namespace harlune::app {

namespace {

// Marks a message this program did not word itself. The login item failures and most driver
// failures go through here before they reach an alert.
std::string osReported(const std::string& description) { return ShellTexts::systemReported + description; }

// A driver alert's text: the operation's, then the password only where a prompt will ask for it.
std::string driverAlertText(const char* operation, const char* pause, bool asksForPassword) {
    // With no prompt to come, an empty string stands in for the password text, so the pause text
    // follows the blank line directly.
    return std::string(operation) + "\n\n" + (asksForPassword ? ShellTexts::administratorPassword : "") + pause;
}

}  // namespace

// ---- Status item ----

void AppDelegate::statusItemClicked(StatusItem::Click click, QRect frame, double timestamp) {
    // Stored before either branch, since both read it back through statusItemFrame() when the tray
    // reports no frame of its own.
    clickedStatusItemFrame_ = frame;
    if (click == StatusItem::Click::right) {
        // The right click returns before handleStatusItemClick, so the timestamp serves the other
        // clicks only. The menu opens whether or not there is a window controller.
        if (windowController_) windowController_->clearOutsideMouseDown();
        showStatusMenu();
        return;
    }
    if (windowController_) windowController_->handleStatusItemClick(statusItemFrame(), timestamp);
}

// A tray that was replaced since the last click has put the icon elsewhere: where the tray says the
// icon is comes first.
std::optional<QRect> AppDelegate::statusItemFrame() const {
    // The frame of the last click is only the fallback: it is used when there is no status item,
    // or when the item cannot tell its frame. The result may be empty, and callers must allow for
    // that.
    if (statusItem_) {
        if (auto frame = statusItem_->frame()) return frame;
    }
    return clickedStatusItemFrame_;
}

// ---- The menu ----

QAction* AppDelegate::addItem(QMenu& menu, const char* title, void (AppDelegate::*action)()) {
    // The menu owns the returned action, so callers may adjust it but not delete it. With the item
    // as the connection's context, the handler goes when the item goes.
    QAction* item = menu.addAction(QString::fromUtf8(title));
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    QObject::connect(item, &QAction::triggered, item, [weak, action] {
        // The weak pointer keeps an open menu from prolonging the delegate's life. Once locked,
        // `self` holds the delegate until the action has returned, even if the action drops the
        // last other owner.
        if (auto self = weak.lock()) (self.get()->*action)();
    });
    return item;
}

// Runs the action from the main queue instead of inside the caller. If the delegate is gone when
// the queue reaches it, the action is dropped silently.
void AppDelegate::later(void (AppDelegate::*action)()) {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    mainQueue_.post([weak, action] {
        if (auto self = weak.lock()) (self.get()->*action)();
    });
}

// Each right click builds a new menu, so the ticks and the driver items show the state at the
// moment of opening. The toggle handlers therefore change the settings and leave the ticks alone.
std::unique_ptr<QMenu> AppDelegate::buildStatusMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();

    const auto loginStatus = dependencies_.loginItems->status();
    QAction* login = addItem(*menu, ShellTexts::launchAtLogin, &AppDelegate::toggleLaunchAtLogin);
    login->setCheckable(true);
    // An item awaiting approval is ticked too. This matches toggleLaunchAtLogin, which registers
    // only from notRegistered and unregisters from either other state.
    login->setChecked(loginStatus != LoginItemService::Status::notRegistered);

    QAction* advanced = addItem(*menu, ShellTexts::showVirtualDevices, &AppDelegate::toggleAdvancedOutputs);
    advanced->setCheckable(true);
    // setChecked does not emit triggered, so setting the initial tick does not run the toggle
    // handler.
    advanced->setChecked(settingsStore_->showAdvancedOutputs());

    QAction* diagnostics = addItem(*menu, ShellTexts::sendDiagnostics, &AppDelegate::toggleDiagnostics);
    diagnostics->setCheckable(true);
    diagnostics->setChecked(settingsStore_->remoteLoggingEnabled());

    addItem(*menu, ShellTexts::openDiagnosticsFolder, &AppDelegate::openDiagnosticsFolder);

    QMenu* themes = menu->addMenu(QString::fromUtf8(ShellTexts::theme));
    // An action group is exclusive by default, so picking one theme unticks the others. The
    // submenu owns the group, which keeps it alive as long as its items.
    auto* themeGroup = new QActionGroup(themes);
    const auto stored = ui::resolveStoredAppearance(dependencies_.defaults->string(std::string(ui::appearanceDefaultsKey)));
    for (const ui::HRAppearance appearance : ui::allAppearances) {
        const std::string raw(ui::toString(appearance));
        QAction* item = themes->addAction(ui::title(appearance));
        item->setData(QString::fromStdString(raw));
        item->setCheckable(true);
        item->setChecked(appearance == stored);
        themeGroup->addAction(item);
        // The string is captured by value because `raw` ends with each turn of the loop. It is the
        // same text selectTheme parses and stores.
        QObject::connect(item, &QAction::triggered, item, [weak, raw] {
            if (auto self = weak.lock()) self->selectTheme(raw);
        });
    }

    menu->addSeparator();
    addDriverMenuItems(*menu);
    addItem(*menu, ShellTexts::resetMixerSettings, &AppDelegate::resetMixerSettings);
    menu->addSeparator();
    addItem(*menu, ShellTexts::checkForUpdates, &AppDelegate::checkForUpdates);
    addItem(*menu, ShellTexts::about, &AppDelegate::showAbout);
    menu->addSeparator();
    QAction* quit = addItem(*menu, ShellTexts::quit, &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence::Quit);
    // Qt gives an item's key only to a window that holds the item, and a menu that no menu bar
    // holds is none: the open menu takes the key itself, and closes first as a click on the item
    // would close it, so that it is gone (deleted on close) before the program ends.
    auto* quitKey = new QShortcut(QKeySequence::Quit, menu.get());
    // Qt leaves a deletion on close to the event loop, so `quit` is still valid for the trigger
    // that follows close(). The action is also the context here, so the shortcut cannot reach it
    // after it is destroyed.
    QObject::connect(quitKey, &QShortcut::activated, quit, [menu = menu.get(), quit] {
        menu->close();
        quit->trigger();
    });
    return menu;
}

// The driver operations block the main thread behind an administrator prompt, so they run once
// the menu has closed.
void AppDelegate::addDriverMenuItems(QMenu& menu) {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Differs from addItem in one hop: the click only queues the action through later(). The outer
    // lambda may capture by reference because it is used only during this call, while the inner
    // one outlives it and copies what it needs.
    const auto deferred = [&](const char* title, void (AppDelegate::*action)()) {
        QAction* item = menu.addAction(QString::fromUtf8(title));
        QObject::connect(item, &QAction::triggered, item, [weak, action] {
            if (auto self = weak.lock()) self->later(action);
        });
    };
    // An outdated driver gets two items, an installed or missing one gets one, and an unavailable
    // one gets none. Install and update share a handler, which reads the status again to tell
    // which it is.
    switch (mixer().model().driverStatus().kind) {
        case AudioDriverStatus::Kind::outdated:
            deferred(ShellTexts::updateDriver, &AppDelegate::installOrUpdateDriver);
            deferred(ShellTexts::uninstallDriver, &AppDelegate::uninstallDriver);
            break;
        case AudioDriverStatus::Kind::installed:
            deferred(ShellTexts::uninstallDriver, &AppDelegate::uninstallDriver);
            break;
        case AudioDriverStatus::Kind::notInstalled:
            deferred(ShellTexts::installDriver, &AppDelegate::installOrUpdateDriver);
            break;
        case AudioDriverStatus::Kind::unavailable:
            break;
    }
}

std::unique_ptr<QMenu> AppDelegate::buildStatusItemMenu() {
    auto menu = buildStatusMenu();
    // Without a window controller the panel counts as hidden, so the item offers to show it.
    const bool visible = windowController_ && windowController_->isPanelVisible();
    // The anchor must be taken before anything is inserted. Both insertions go directly before it,
    // so the order becomes toggle, separator, then the launch-at-login item that used to be first.
    QAction* first = menu->actions().value(0);
    auto* toggle = new QAction(QString::fromUtf8(visible ? ShellTexts::hidePanel : ShellTexts::showPanel), menu.get());
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    QObject::connect(toggle, &QAction::triggered, toggle, [weak] {
        if (auto self = weak.lock()) self->toggleWindow();
    });
    menu->insertAction(first, toggle);
    menu->insertSeparator(first);
    return menu;
}

void AppDelegate::showStatusMenu() {
    auto menu = buildStatusItemMenu();
    const auto frame = statusItemFrame();
    // Without a frame there is nothing to place the menu against. The unique_ptr still owns the
    // menu here, so returning deletes it.
    if (!frame || !statusItem_) return;
    std::vector<StatusMenuPlacement::Screen> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    // A style can change fonts and margins, so it has to be applied before sizeHint() is read;
    // otherwise the position could be worked out from the wrong size.
    menu->ensurePolished();
    const QPoint position = StatusMenuPlacement::menuPosition(*frame, menu->sizeHint(), screens);
    // After release() this function no longer deletes the menu, so nothing that can return early
    // may come between the release and the hand-over.
    statusItem_->popUpMenu(menu.release(), position);
}

// ---- Actions ----

void AppDelegate::toggleWindow() {
    if (windowController_) windowController_->toggle(statusItemFrame());
}

void AppDelegate::toggleLaunchAtLogin() {
    LoginItemService& loginItems = *dependencies_.loginItems;
    try {
        // The decision rests on the status now, not on the item's tick, which dates from when the
        // menu was built.
        if (loginItems.status() == LoginItemService::Status::notRegistered) {
            loginItems.registerItem();
        } else {
            loginItems.unregisterItem();
        }
    } catch (const LoginItemError& error) {
        presentAlert(ShellTexts::launchAtLoginFailedTitle,
                     osReported(error.description()) + ShellTexts::launchAtLoginManageHint);
        return;
    }
    // The status is read again because registering can leave the item waiting for approval, in
    // which case the user is taken to where it is given. A failure has already returned above and
    // opens no settings.
    if (loginItems.status() == LoginItemService::Status::requiresApproval) loginItems.openLoginItemsSettings();
}

void AppDelegate::toggleAdvancedOutputs() {
    settingsStore_->setShowAdvancedOutputs(!settingsStore_->showAdvancedOutputs());
    settingsStore_->persist(true);
}

void AppDelegate::toggleDiagnostics() {
    // With no endpoint configured, the setting is forced off whatever it was, so this item cannot
    // turn diagnostics on.
    if (!dependencies_.configuredEndpoint()) {
        const bool wasEnabled = settingsStore_->remoteLoggingEnabled();
        settingsStore_->setRemoteLoggingEnabled(false);
        // Passes true only if the setting was on, that is, if the line above really changed it.
        settingsStore_->persist(wasEnabled);
        presentAlert(ShellTexts::diagnosticsUnavailableTitle, ShellTexts::diagnosticsUnavailableText);
        return;
    }
    // Turning diagnostics off takes effect at once; only turning them on asks for consent first.
    if (settingsStore_->remoteLoggingEnabled()) {
        settingsStore_->setRemoteLoggingEnabled(false);
        settingsStore_->persist(true);
        return;
    }
    const bool consented = runAlert({.title = ShellTexts::diagnosticsConsentTitle,
                                     .text = std::string(ShellTexts::diagnosticsConsentText) + ShellTexts::privacyPolicyLine,
                                     .buttons = {{ShellTexts::sendDiagnosticsButton}, {ShellTexts::cancel}}});
    // Declining leaves the stored setting off, and the next menu is built from that setting.
    if (!consented) return;
    settingsStore_->setRemoteLoggingEnabled(true);
    settingsStore_->persist(true);
}

// The "remote diagnostics unavailable" alert sends the user here: when no program opens the
// folder, the alert gives its path to go there another way.
void AppDelegate::openDiagnosticsFolder() {
    const std::filesystem::path folder = dependencies_.diagnosticsFolder();
    if (dependencies_.openFolder(folder)) return;
    presentAlert(ShellTexts::diagnosticsFolderNotOpenedTitle, ShellTexts::diagnosticsFolderNotOpenedText + folder.string());
}

// When nothing opens the privacy settings, the alert says where the permission is given.
void AppDelegate::openPrivacySettings() {
    if (dependencies_.openPrivacySettings()) return;
    presentAlert(ShellTexts::privacySettingsNotOpenedTitle, ShellTexts::privacySettingsNotOpenedText);
}

void AppDelegate::selectTheme(const std::string& rawValue) {
    const auto appearance = ui::parseAppearance(rawValue);
    // A value that does not parse is dropped before the write, so the stored theme stays as it
    // was.
    if (!appearance) return;
    // Written before the window is told, because applyStoredAppearance is not handed the new
    // value.
    dependencies_.defaults->set(std::string(ui::appearanceDefaultsKey), rawValue);
    if (windowController_) windowController_->applyStoredAppearance();
}

void AppDelegate::installOrUpdateDriver() { confirmInstallOrUpdateDriver(); }

void AppDelegate::confirmInstallOrUpdateDriver() {
    // Read once, before the alert, so that the title, the button and a later failure title all
    // speak of the same operation. Only the wording depends on it: installing and updating both
    // call installAudioDriver.
    const bool updating = mixer().model().driverStatus().kind == AudioDriverStatus::Kind::outdated;
    const bool accepted = runAlert({.title = updating ? ShellTexts::updateDriverTitle : ShellTexts::installDriverTitle,
                                    .text = driverAlertText(ShellTexts::installDriverText,
                                                            ShellTexts::installDriverPause, driverAsksForPassword()),
                                    .buttons = {{updating ? ShellTexts::updateButton : ShellTexts::installButton},
                                                {ShellTexts::cancel}}});
    if (!accepted) return;
    runDriverOperation(updating ? ShellTexts::updateDriverFailedTitle : ShellTexts::installDriverFailedTitle,
                       &ShellMixer::installAudioDriver);
}

void AppDelegate::uninstallDriver() {
    // The `true` marks the button as destructive. The message box presenter then makes Cancel the
    // default, so Return does not uninstall, though the first button is still the one that counts
    // as accepting.
    const bool accepted = runAlert({.title = ShellTexts::uninstallDriverTitle,
                                    .text = driverAlertText(ShellTexts::uninstallDriverText,
                                                            ShellTexts::uninstallDriverPause, driverAsksForPassword()),
                                    .buttons = {{ShellTexts::uninstallButton, true}, {ShellTexts::cancel}}});
    if (!accepted) return;
    runDriverOperation(ShellTexts::uninstallDriverFailedTitle, &ShellMixer::uninstallAudioDriver);
}

// As the installer chooses its runner, from the same settings.
bool AppDelegate::driverAsksForPassword() const {
    return platform::PrivilegedRunner::configured(*dependencies_.defaults, dependencies_.effectiveUser).asksForPassword();
}

// Runs a mixer operation with the panel's auto-hide suppressed and turns a failure into one alert.
// The handlers only record the text, so the suppression is lifted before the alert is shown.
void AppDelegate::runDriverOperation(const std::string& failureTitle, void (ShellMixer::*operation)()) {
    if (windowController_) windowController_->setSuppressAutoHide(true);
    // Stays empty when there is nothing to tell: after success, and after the user cancelled.
    std::optional<std::string> failure;
    try {
        (mixer().*operation)();
    } catch (const AudioDriverInstallError& error) {
        switch (error.kind()) {
        case AudioDriverInstallError::Kind::cancelled:
            break;
        case AudioDriverInstallError::Kind::noAdministratorPrompt:
            // Words of this program's own, not the system's.
            failure = error.description();
            break;
        case AudioDriverInstallError::Kind::scriptFailed:
        case AudioDriverInstallError::Kind::noBundledDriver:
            failure = osReported(error.description());
        }
    } catch (const std::exception& error) {
        failure = osReported(error.what());
    }
    // Comes before presentAlert because runAlert sets and lifts the suppression itself.
    if (windowController_) windowController_->setSuppressAutoHide(false);
    if (failure) presentAlert(failureTitle, *failure);
}

void AppDelegate::resetMixerSettings() {
    // Accepting resets through the mixer; any other answer changes nothing. As with uninstalling,
    // the destructive flag keeps Return from confirming.
    const bool accepted = runAlert({.title = ShellTexts::resetTitle,
                                    .text = ShellTexts::resetText,
                                    .buttons = {{ShellTexts::resetButton, true}, {ShellTexts::cancel}}});
    if (accepted) mixer().resetAll();
}

void AppDelegate::checkForUpdates() { dependencies_.updater->checkForUpdates(); }

void AppDelegate::showAbout() { dependencies_.showAbout(); }

void AppDelegate::quitApp() { dependencies_.terminate(); }

// ---- Alerts ----

bool AppDelegate::runAlert(const Alert& alert) {
    // The alert takes the focus from the panel, which must not hide because of that while the
    // question is open.
    if (windowController_) windowController_->setSuppressAutoHide(true);
    // With the message box presenter this blocks until the user answers, and is true only for the
    // first button. Callers must therefore list the accepting button first; closing the box counts
    // as declining.
    const bool accepted = dependencies_.alerts->run(alert);
    if (windowController_) windowController_->setSuppressAutoHide(false);
    return accepted;
}

void AppDelegate::presentAlert(const std::string& title, const std::string& message) {
    // There is only one button and nothing to decide, so the answer is ignored.
    runAlert({.title = title, .text = message, .buttons = {{ShellTexts::ok}}});
}

}  // namespace harlune::app
