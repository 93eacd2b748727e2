#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include "app/AlertPresenter.h"
#include "app/LegacyBrowserBridge.h"
#include "app/LoginItemService.h"
#include "app/ShellMixer.h"
#include "app/SingleInstance.h"
#include "app/StatusItem.h"
#include "app/TrayPlacementWait.h"
#include "app/Updater.h"
#include "mixer/MixerRuntimeState.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Subscription.h"
#include "ui/panel/MixerWindowController.h"

class QAction;
class QMenu;

namespace harlune {
class AppSettingsStore;
}
namespace harlune::platform {
class UserDefaults;
}

namespace harlune::app {

// Owns the life of the process: the settings store and the mixer, a single copy per user, the
// shell built at launch (status item, panel, the panel at first run), the panel opened when the
// mixer needs the user, the status menu with its alerts, and the termination handshake that gives
// the system's audio outputs back and writes the diagnostics log before the process exits.
//
// The application (ShellApplication) calls the four lifecycle operations below in their order;
// every way of quitting asks it to terminate, which runs applicationShouldTerminate(). Main thread
// only.
class AppDelegate final : public std::enable_shared_from_this<AppDelegate> {
public:
    enum class TerminateReply { now, later };

    // The shared logger's consent and shutdown.
    struct Logger {
        std::function<void(bool enabled)> setRemoteLoggingEnabled;
        // Writes what is left; `done` runs on the logger's own thread.
        std::function<void(std::function<void()> done)> shutdown;
    };

    struct Dependencies {
        // The standard user defaults: the settings store's document, the theme, the legacy token.
        std::shared_ptr<platform::UserDefaults> defaults;
        // The mixer, made on its first use (at launch) and kept until exit.
        std::function<std::shared_ptr<ShellMixer>(std::shared_ptr<AppSettingsStore> settingsStore)> makeMixer;
        // The panel's window controller, on the mixer's model.
        std::function<std::unique_ptr<ui::MixerWindowController>(
            MixerPanelModel& model, ui::MixerWindowController::MenuProvider menuProvider,
            ui::MixerWindowController::ShellRequests requests)>
            makeWindowController;
        // Made whether or not the desktop has a tray yet.
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
        std::function<SingleInstance::Claim(std::function<void()> onActivate)> claimSingleInstance;
        std::function<LegacyBrowserBridge::Folders()> legacyFolders;
        std::shared_ptr<AlertPresenter> alerts;
        std::shared_ptr<LoginItemService> loginItems;
        std::shared_ptr<Updater> updater;
        // The remote-diagnostics endpoint of the application's information property list.
        std::function<std::optional<std::string>()> configuredEndpoint;
        Logger logger;
        // Tells the driver to withdraw its device (the application is quitting).
        std::function<void()> postDriverDeactivate;
        // Says, once at launch, when the settings will not be kept (their folder cannot be written).
        std::function<void()> checkSettingsFolder;
        // The diagnostics folder (made on first use), and the desktop's opening of a folder in its
        // file viewer: false when nothing opened it.
        std::function<std::filesystem::path()> diagnosticsFolder;
        std::function<bool(const std::filesystem::path& folder)> openFolder;
        // The opening of privacy settings by a program of the audio system's world: false when
        // nothing opened them, as in the application, whose scene gives the capture permission.
        std::function<bool()> openPrivacySettings;
        std::function<void()> showAbout;
        // The application's: asks it to terminate (the handshake follows), and the deferred answer
        // that it may.
        std::function<void()> terminate;
        std::function<void()> replyToTermination;
        // The user the program runs as, which with the runner setting in `defaults` decides whether
        // the driver's script asks for a password (as root it runs directly, asking nothing).
        uid_t effectiveUser = ::geteuid();
    };

    // How long the handshake waits for the logger before it lets the process exit anyway.
    static constexpr platform::Duration loggerShutdownLimit = platform::seconds(1.0);
    // How long a later launch without a tray waits for one before it opens the panel: at login the
    // desktop's panel, and its tray, often start a little after the program.
    static constexpr platform::Duration lateTrayGrace = platform::seconds(4.0);

    // Creates the settings store (restoring the stored settings); nothing else. `mainQueue` runs
    // the handshake's tasks and must outlive the delegate.
    static std::shared_ptr<AppDelegate> create(Dependencies dependencies, platform::Executor& mainQueue);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Lifecycle ----

    // The single-instance guard: when another copy runs, asks it to come forward and this one to
    // terminate (also when it does not answer).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // Another copy asked this one to come forward: a visible panel is brought to the front; while no
    // tray shows the status item nothing else reaches the panel, so it is shown.
    void reopen();
    // The orderly stop of the mixer; does something only once after launch.
    void stopMixer();

    // ---- Status item and menu ----

    // `timestamp`: the click's, on the panel's outside-click clock.
    void statusItemClicked(StatusItem::Click click, QRect frame, double timestamp);
    // The status item's rectangle: the tray's, else the last click's; none without either.
    std::optional<QRect> statusItemFrame() const;
    std::unique_ptr<QMenu> buildStatusMenu();
    // The status menu with "Show Harlune" or "Hide Harlune" on top, under the status item.
    void showStatusMenu();
    // The menu showStatusMenu() pops up, before it is placed.
    std::unique_ptr<QMenu> buildStatusItemMenu();

    // The menu's actions.
    void toggleWindow();
    void toggleLaunchAtLogin();
    void toggleAdvancedOutputs();
    void toggleDiagnostics();
    void openDiagnosticsFolder();
    // The permission prompt's "Open Privacy Settings".
    void openPrivacySettings();
    void selectTheme(const std::string& rawValue);
    void installOrUpdateDriver();
    void confirmInstallOrUpdateDriver();
    void uninstallDriver();
    void resetMixerSettings();
    void checkForUpdates();
    void showAbout();
    void quitApp();

    // ---- State ----

    const std::shared_ptr<AppSettingsStore>& settingsStore() const { return settingsStore_; }
    // The mixer, made on first use.
    ShellMixer& mixer();
    ui::MixerWindowController* windowController() const { return windowController_.get(); }
    bool mixerStarted() const { return mixerStarted_; }
    bool terminationReplied() const { return terminationReplied_; }

private:
    AppDelegate(Dependencies dependencies, platform::Executor& mainQueue);

    void handleRuntimeTransition(const MixerRuntimeState& from, const MixerRuntimeState& to);
    // The shows of launch and of the runtime state: under the status item once the tray placed it.
    void showUnderStatusItem();
    void replyToTermination();
    // The driver items for the mixer's driver status: none, one or two.
    void addDriverMenuItems(QMenu& menu);
    // Runs an alert with the panel kept open; true when the first button was chosen.
    bool runAlert(const Alert& alert);
    void presentAlert(const std::string& title, const std::string& message);
    void runDriverOperation(const std::string& failureTitle, void (ShellMixer::*operation)());
    bool driverAsksForPassword() const;
    // Adds an item whose action runs on this delegate while it exists.
    QAction* addItem(QMenu& menu, const char* title, void (AppDelegate::*action)());
    // Runs `action` on this delegate later on the main queue (after the menu closed).
    void later(void (AppDelegate::*action)());

    Dependencies dependencies_;
    platform::Executor& mainQueue_;
    std::shared_ptr<AppSettingsStore> settingsStore_;
    TrayPlacementWait trayPlacement_;
    std::shared_ptr<ShellMixer> mixer_;
    std::unique_ptr<ui::MixerWindowController> windowController_;
    std::unique_ptr<StatusItem> statusItem_;
    std::vector<platform::Subscription> cancellables_;
    bool mixerStarted_ = false;
    bool terminationPending_ = false;
    bool terminationReplied_ = false;
    platform::TimerHandle terminationTimer_;
    platform::TimerHandle noTrayShow_;
    std::optional<QRect> clickedStatusItemFrame_;
};

}  // namespace harlune::app
