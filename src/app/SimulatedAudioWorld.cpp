#include "app/SimulatedAudioWorld.h"

#include <cstdio>
#include <string>

#include "app/ShellTexts.h"
#include "audio/ProcessTapCleanup.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "mixer/AudioDriverStatusCheck.h"
#include "mixer/AudioMixerCoordinator.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/coreaudio/SceneFile.h"
#include "platform/dispatch/WallClock.h"
#include "platform/foundation/ConsoleLog.h"

namespace harlune::app {

namespace {

// Whoever can change the folder, or the driver's bundle in it, could load any driver, or restart
// the audio system at will.
platform::PlugInFolder plugInFolder(const platform::AudioScene& scene) {
    const auto named = scene.plugInFolder.value_or(AudioDriverInstaller::halPlugInsDirectory());
    const auto saying = [named](const char* text) {
        return [named, text](const std::string& why) {
            char line[4096];
            std::snprintf(line, sizeof line, text, named.c_str(), why.c_str());
            platform::ConsoleLog::write(line);
        };
    };
    return {named, saying(ShellTexts::plugInFolderUntrusted), saying(ShellTexts::driverUntrusted)};
}

}  // namespace

SimulatedAudioWorld::SimulatedAudioWorld(const platform::AudioScene& scene,
                                         const std::optional<std::filesystem::path>& sceneFile,
                                         platform::Executor& mainQueue)
    : mainQueue_(mainQueue),
      plugInFolder_(plugInFolder(scene)),
      audio_(platform::AudioClockMode::realtime, &notifications_) {
    if (sceneFile) {
        // The file as it is now: a grant written into it counts from the next tap on. A file that
        // cannot be read as a scene (a stray comma, or being written) leaves the permission as it
        // was, and is said where the user looks, as at the start.
        auto file = std::make_shared<platform::SceneFile>(*sceneFile, [](const std::string& error) {
            char line[4096];
            std::snprintf(line, sizeof line, ShellTexts::sceneUnreadableWhileRunning, error.c_str());
            platform::ConsoleLog::write(line);
            DiagnosticsLogger::log({DiagnosticsSeverity::warning, "audio", "scene_unreadable", line, {}});
        });
        audio_.setCapturePermissionSource([file]() -> std::optional<bool> {
            const auto now = file->current();
            if (!now) return std::nullopt;
            return now->capturePermission;
        });
    }
    audio_.setPlugInFolder(plugInFolder_);
    // A recording that cannot be made or stops is the user's lost sound: said where they look.
    audio_.setWavReport([](const std::string& line) {
        platform::ConsoleLog::write(line);
        DiagnosticsLogger::log({DiagnosticsSeverity::warning, "audio", "recording_not_written", line, {}});
    });
    restartRequests_ = std::make_unique<platform::RestartRequestWatch>(audio_, plugInFolder_);
    applied_ = scene.apply(audio_, workspace_);
}

std::shared_ptr<AudioMixerCoordinator> SimulatedAudioWorld::makeCoordinator(
    std::shared_ptr<AppSettingsStore> settingsStore) {
    const platform::WallClock& clock = platform::WallClock::system();
    return AudioMixerCoordinator::create(
        {
            .settingsStore = std::move(settingsStore),
            .preferencesStore = nullptr,
            .hardware = MixerHardware::live(audio_, mainQueue_, notifications_,
                                            [folder = plugInFolder_] {
                                                return AudioDriverInstaller::currentStatus(
                                                    AudioDriverInstaller::resourceDriverURL(), folder);
                                            }),
            .pipeline =
                {
                    .hardware = AudioPipelineHardware::live(audio_, workspace_, mainQueue_, clock),
                    .tapCleanup = ProcessTapCleanup::live(audio_, mainQueue_),
                    .metadata = std::make_shared<AppMetadataCache>(workspace_, [&clock] { return clock.now(); }),
                    .retentionGrace = 120.0,
                },
            .driverOperations = AudioMixerCoordinator::DriverOperations::installer(plugInFolder_.named()),
            .forwardRemoteLoggingConsent =
                [](bool enabled) { DiagnosticsLogger::shared().setRemoteLoggingEnabled(enabled); },
        },
        mainQueue_);
}

}  // namespace harlune::app
