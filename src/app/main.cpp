#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/AboutBox.h"
#include "app/AppDelegate.h"
#include "app/CoordinatorShellMixer.h"
#include "app/DisplayCheck.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/PlatformLoadGuard.h"
#include "app/ShellApplication.h"
#include "app/ShellTexts.h"
#include "app/SimulatedAudioWorld.h"
#include "app/SingleInstance.h"
#include "app/SystemPackageUpdater.h"
#include "app/TrayStatusItem.h"
#include "app/XdgAutostartLoginItem.h"
#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "diagnostics/RemoteDiagnosticsService.h"
#include "mixer/MixerPanelModel.h"
#include "platform/defaults/FileUserDefaults.h"
#include "services/ApplicationEnvironment.h"
#include "ui/design/HRBrandMark.h"
#include "ui/design/QtEventLoopExecutor.h"
#include "ui/panel/MixerWindowController.h"
#include "ui/panel/X11ButtonPlaces.h"

using namespace harlune;
using namespace harlune::app;

// The capture permission is the simulated audio system's, which no settings program of the desktop
// gives: the request goes to the simulated workspace, which opens what a program of its world
// handles and otherwise says that nothing opened, so that the user is told where to give it.
constexpr const char* privacySettingsURL = "settings://privacy";

// Harlune on the simulated audio system: the scene that $HARLUNE_SCENE names, else the built-in
// one, on the real-time clock, with the status item (where the desktop has a tray) and the panel.
int main(int argc, char** argv) {
    if (const auto missing = missingDisplay()) {
        std::fprintf(stderr, ShellTexts::noDisplay, missing->c_str());
        std::fputc('\n', stderr);
        return 1;
    }
    std::string error;
    const auto scene = platform::AudioScene::startup(error);
    if (!scene) {
        std::fprintf(stderr, ShellTexts::sceneUnreadable, error.c_str());
        std::fputc('\n', stderr);
        return 1;
    }

    auto platformGuard = std::make_unique<PlatformLoadGuard>(argc, argv);
    QApplication application(argc, argv);
    if (!platformGuard->screenFound()) return 1;
    platformGuard.reset();
    // Every window of the program takes a press or release where it was made, however late the X
    // server reports it.
    const auto buttonPlaces = ui::X11ButtonPlaces::start();
    QApplication::setApplicationName(QStringLiteral("Harlune"));
    // For the few places that still show the application (a window list, a dialog's title bar):
    // its desktop entry's name, as the login item writes it, and the brand tile.
    QApplication::setDesktopFileName(QStringLiteral("org.fenwold.harlune"));
    QApplication::setWindowIcon(ui::HRBrandMark::applicationIcon());
    platform::Executor& mainQueue = ui::QtEventLoopExecutor::main();
    ShellApplication shell;
    const auto defaults = platform::UserDefaults::standard();
    SingleInstance instance(platform::FileUserDefaults::standardFolder(), SingleInstance::runtimeFolder());
    auto claim = SingleInstance::Claim::first;
    std::unique_ptr<SimulatedAudioWorld> world;

    auto delegate = AppDelegate::create(
        {
            .defaults = defaults,
            .makeMixer =
                [&](std::shared_ptr<AppSettingsStore> settingsStore) {
                    world = std::make_unique<SimulatedAudioWorld>(*scene, platform::AudioScene::startupFile(),
                                                                  mainQueue);
                    if (!world->applied()) {
                        std::fputs(ShellTexts::sceneIncomplete, stderr);
                        std::fputc('\n', stderr);
                    }
                    return std::make_shared<CoordinatorShellMixer>(world->makeCoordinator(std::move(settingsStore)));
                },
            .makeWindowController =
                [&](MixerPanelModel& model, ui::MixerWindowController::MenuProvider menuProvider,
                    ui::MixerWindowController::ShellRequests requests) {
                    return std::make_unique<ui::MixerWindowController>(
                        model, std::move(menuProvider), std::move(requests),
                        ui::MixerWindowController::Services{.defaults = *defaults});
                },
            .makeStatusItem = []() -> std::unique_ptr<StatusItem> { return std::make_unique<TrayStatusItem>(); },
            .claimSingleInstance =
                [&](std::function<void()> onActivate) { return claim = instance.claim(std::move(onActivate)); },
            .legacyFolders = [] { return LegacyBrowserBridge::Folders::live(); },
            .alerts = std::make_shared<MessageBoxAlertPresenter>(),
            .loginItems = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::live()),
            .updater = std::make_shared<SystemPackageUpdater>(),
            .configuredEndpoint = [] { return RemoteDiagnosticsService::configuredEndpoint(); },
            .logger = {.setRemoteLoggingEnabled = [](bool enabled) { DiagnosticsLogger::shared().setRemoteLoggingEnabled(enabled); },
                       .shutdown = [](std::function<void()> done) { DiagnosticsLogger::shared().shutdown(std::move(done)); }},
            .postDriverDeactivate = [&] { world->notifications().post(virtual_device_driver::deactivateNotification); },
            .checkSettingsFolder =
                [] {
                    const auto folder = platform::FileUserDefaults::standardFolder();
                    const auto why = platform::FileUserDefaults::whyNotWritable(folder);
                    if (!why) return;
                    char line[2048];
                    std::snprintf(line, sizeof line, ShellTexts::settingsNotKept, folder.c_str(), why->c_str());
                    std::fprintf(stderr, "%s\n", line);
                    DiagnosticsLogger::log({DiagnosticsSeverity::warning, "settings", "settings_not_kept", line,
                                            {{"folder", folder.string()}}});
                },
            .diagnosticsFolder = [] { return diagnosticsDirectory(); },
            .openFolder =
                [](const std::filesystem::path& folder) {
                    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
                },
            .openPrivacySettings = [&] { return world->workspace().openURL(privacySettingsURL); },
            .showAbout = showAboutBox,
            .terminate = [&] { shell.terminate(); },
            .replyToTermination = [&] { shell.replyToTermination(); },
        },
        mainQueue);

    const int status = shell.run(*delegate);
    if (claim == SingleInstance::Claim::unanswered) return 1;
    delegate.reset();  // the mixer and the panel go before the audio system they ran on
    if (world) {
        const auto left = world->audio().liveCounts();
        if (left != platform::AudioLiveCounts{}) {
            std::fprintf(stderr, ShellTexts::audioObjectsLeft, left.taps, left.aggregates, left.ioProcs, left.listeners,
                         left.runningDevices);
            std::fputc('\n', stderr);
            return 1;
        }
    }
    return status;
}
