#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "app/AppDelegate.h"
#include "mixer/AudioDriverInstallError.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/TemporaryFolder.h"
#include "services/AppSettingsStore.h"
#include "ui/mixer/VUMeterTick.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/support/FakeMixerRoutingModel.h"
#include "ui/support/FakeOutsideClickMonitor.h"

namespace harlune::app::testsupport {

// What the shell did, in order, across the mixer and its other outlets.
using Journal = std::vector<std::string>;

// The mixer as a panel model the test publishes into, recording every call the shell makes. Like
// the coordinator, it leaves its making in `ready` and start() publishes `starting`.
class RecordingShellMixer final : public ShellMixer {
public:
    explicit RecordingShellMixer(Journal& journal) : journal_(journal) {
        panelModel.runtimeState.set(MixerRuntimeState::ready());
    }

    ui::testsupport::FakeMixerRoutingModel panelModel;
    // What the driver operations do; may throw.
    std::function<void()> install = [] {};
    std::function<void()> uninstall = [] {};
    // Runs inside start(), after its journal line.
    std::function<void()> onStart;

    MixerPanelModel& model() override { return panelModel; }
    void start() override {
        journal_.push_back("start");
        panelModel.runtimeState.set(MixerRuntimeState::starting());
        if (onStart) onStart();
    }
    void stop() override { journal_.push_back("stop"); }
    void resetAll() override { journal_.push_back("resetAll"); }
    void installAudioDriver() override {
        journal_.push_back("installAudioDriver");
        install();
    }
    void uninstallAudioDriver() override {
        journal_.push_back("uninstallAudioDriver");
        uninstall();
    }
    void setAutoTakeoverSuppressed(bool suppressed) override {
        journal_.push_back(std::string("setAutoTakeoverSuppressed(") + (suppressed ? "true" : "false") + ")");
    }
    void clearPendingDriverRecovery() override { journal_.push_back("clearPendingDriverRecovery"); }
    void setShuttingDown(bool shuttingDown) override {
        journal_.push_back(std::string("setShuttingDown(") + (shuttingDown ? "true" : "false") + ")");
    }
    void restoreSystemDefaults() override { journal_.push_back("restoreSystemDefaults"); }

private:
    Journal& journal_;
};

// Alerts answered from a script: each answer says whether the first button was chosen; with the
// script empty, an alert is dismissed. Records every alert and whether the panel was kept open
// while it ran.
class ScriptedAlerts final : public AlertPresenter {
public:
    std::vector<Alert> shown;
    std::deque<bool> answers;
    std::vector<bool> panelHeldOpen;
    const ui::MixerWindowController* panel = nullptr;

    bool run(const Alert& alert) override {
        shown.push_back(alert);
        panelHeldOpen.push_back(panel && panel->suppressAutoHide());
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class FakeLoginItems final : public LoginItemService {
public:
    Status current = Status::notRegistered;
    // Thrown by the next register or unregister, when set.
    std::optional<std::string> failure;
    Status afterRegister = Status::enabled;
    std::vector<std::string> calls;

    Status status() const override { return current; }
    void registerItem() override {
        calls.push_back("register");
        fail();
        current = afterRegister;
    }
    void unregisterItem() override {
        calls.push_back("unregister");
        fail();
        current = Status::notRegistered;
    }
    void openLoginItemsSettings() override { calls.push_back("openLoginItemsSettings"); }

private:
    void fail() {
        if (failure) throw LoginItemError(*std::exchange(failure, std::nullopt));
    }
};

class CountingUpdater final : public Updater {
public:
    int checks = 0;
    void checkForUpdates() override { ++checks; }
};

// A tray icon the test clicks; the menus it pops up are kept for the test to read.
class FakeStatusItem final : public StatusItem {
public:
    bool inTray = true;
    std::optional<QRect> geometry;
    std::vector<std::unique_ptr<QMenu>> menus;
    std::vector<QPoint> positions;

    bool isInTray() const override { return inTray; }
    std::optional<QRect> frame() const override { return geometry; }
    void popUpMenu(QMenu* menu, QPoint position) override {
        menus.emplace_back(menu);
        positions.push_back(position);
    }
};

// The delegate with its outlets: a recording mixer, the real window controller on the mixer's
// model (offscreen), scripted alerts, and the logger's shutdown, the application's termination
// requests and replies counted. Virtual time.
class ShellWorld {
public:
    ShellWorld() { defaults->set("org.fenwold.harlune.bridgeAccessToken", std::string("secret")); }
    ~ShellWorld() {
        delegate.reset();  // the panel before the meter clock
    }

    // A stored settings document that says the mixer was ready once before.
    void completeFirstRun() {
        AppSettingsStore store(defaults);
        store.setHasCompletedFirstRun(true);
        store.persist(true);
    }

    AppDelegate& make() {
        delegate = AppDelegate::create(
            {
                .defaults = defaults,
                .makeMixer =
                    [this](std::shared_ptr<AppSettingsStore>) {
                        ++mixersMade;
                        mixer = std::make_shared<RecordingShellMixer>(journal);
                        mixer->panelModel.driverStatus.set(driverStatus);
                        mixer->onStart = [this] {
                            if (onMixerStart) onMixerStart();
                        };
                        return mixer;
                    },
                .makeWindowController =
                    [this](MixerPanelModel& model, ui::MixerWindowController::MenuProvider menuProvider,
                           ui::MixerWindowController::ShellRequests requests) {
                        auto monitor = std::make_unique<ui::testsupport::FakeOutsideClickMonitor>();
                        outsideClicks = monitor->record;
                        auto controller = std::make_unique<ui::MixerWindowController>(
                            model, std::move(menuProvider), std::move(requests),
                            ui::MixerWindowController::Services{*defaults, &meterClock, std::move(monitor)});
                        alerts->panel = controller.get();
                        return controller;
                    },
                .makeStatusItem =
                    [this]() -> std::unique_ptr<StatusItem> {
                        auto item = std::make_unique<FakeStatusItem>();
                        item->inTray = hasTray;
                        if (hasTray) item->geometry = trayGeometry;
                        statusItem = item.get();
                        return item;
                    },
                .claimSingleInstance =
                    [this](std::function<void()> onActivate) {
                        activate = std::move(onActivate);
                        return claim;
                    },
                .legacyFolders = [this] { return legacyFolders; },
                .alerts = alerts,
                .loginItems = loginItems,
                .updater = updater,
                .configuredEndpoint = [this] { return endpoint; },
                .logger = {.setRemoteLoggingEnabled = [this](bool enabled) { consents.push_back(enabled); },
                           .shutdown =
                               [this](std::function<void()> done) {
                                   journal.push_back("logger.shutdown");
                                   loggerDone = std::move(done);
                               }},
                .postDriverDeactivate = [this] { journal.push_back("post deactivate"); },
                .checkSettingsFolder = [this] { ++settingsFolderChecks; },
                .diagnosticsFolder = [this] { return diagnosticsFolder; },
                .openFolder =
                    [this](const std::filesystem::path& opened) {
                        journal.push_back("openFolder " + opened.string());
                        return folderOpens;
                    },
                .openPrivacySettings =
                    [this] {
                        journal.push_back("openPrivacySettings");
                        return privacySettingsOpen;
                    },
                .showAbout = [this] { journal.push_back("showAbout"); },
                .terminate =
                    [this] {
                        ++terminateRequests;
                        if (onTerminate) onTerminate();
                    },
                .replyToTermination =
                    [this] {
                        ++replies;
                        if (onReply) onReply();
                    },
                .effectiveUser = effectiveUser,
            },
            loop);
        return *delegate;
    }

    // Made, past both launch steps.
    AppDelegate& launch() {
        make();
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    ui::MixerWindowController& panel() { return *delegate->windowController(); }
    bool panelVisible() { return delegate->windowController() && panel().isPanelVisible(); }

    // The menu's items: titles, "-" for a separator, "Theme >" for the submenu.
    static std::vector<std::string> titles(const QMenu& menu) {
        std::vector<std::string> result;
        for (const QAction* action : menu.actions()) {
            if (action->isSeparator()) {
                result.push_back("-");
            } else {
                result.push_back(action->text().toStdString() + (action->menu() ? " >" : ""));
            }
        }
        return result;
    }

    static QAction* item(const QMenu& menu, const std::string& title) {
        for (QAction* action : menu.actions()) {
            if (action->text().toStdString() == title) return action;
            if (action->menu()) {
                if (QAction* inner = item(*action->menu(), title)) return inner;
            }
        }
        return nullptr;
    }

    // Builds the status menu and chooses the item, as the user would.
    void choose(const std::string& title) {
        const auto menu = delegate->buildStatusMenu();
        QAction* action = item(*menu, title);
        ASSERT_NE(action, nullptr) << title;
        action->trigger();
    }

    // The settings as stored.
    AppSettingsStore stored() const { return AppSettingsStore(defaults); }

    platform::ManualLoop loop;
    ui::VUMeterTick meterClock{loop};
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    harlune::testsupport::TemporaryFolder folder;
    LegacyBrowserBridge::Folders legacyFolders{folder.path() / "app", folder.path() / "app/Diagnostics", folder.path()};

    // Set before launch. Without a tray the status item waits for one (see FakeStatusItem).
    bool hasTray = true;
    // Where the tray placed the icon when the program starts; none: not yet.
    std::optional<QRect> trayGeometry = QRect(2000, 4, 24, 24);
    std::optional<std::string> endpoint;
    SingleInstance::Claim claim = SingleInstance::Claim::first;
    AudioDriverStatus driverStatus = AudioDriverStatus::installed("1");
    // Whether the desktop opens the diagnostics folder, and a program of the audio system's world
    // privacy settings.
    bool folderOpens = true;
    bool privacySettingsOpen = true;
    // The user the program runs as: not root, so that the driver's runner is the one chosen.
    uid_t effectiveUser = 1000;
    std::filesystem::path diagnosticsFolder = folder.path() / "app/Diagnostics";
    std::function<void()> onMixerStart;

    Journal journal;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<FakeLoginItems> loginItems = std::make_shared<FakeLoginItems>();
    std::shared_ptr<CountingUpdater> updater = std::make_shared<CountingUpdater>();
    std::shared_ptr<RecordingShellMixer> mixer;
    int mixersMade = 0;
    int settingsFolderChecks = 0;
    FakeStatusItem* statusItem = nullptr;
    std::shared_ptr<ui::testsupport::FakeOutsideClickMonitor::Record> outsideClicks;
    std::function<void()> activate;
    std::vector<bool> consents;
    std::function<void()> loggerDone;
    int terminateRequests = 0;
    int replies = 0;
    // The application's side of the two, where a test runs one.
    std::function<void()> onTerminate;
    std::function<void()> onReply;
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace harlune::app::testsupport
