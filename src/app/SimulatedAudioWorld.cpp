#include "app/SimulatedAudioWorld.h"

#include <cstdio>

#include "app/ShellTexts.h"
#include "audio/ProcessTapCleanup.h"
#include "diagnostics/DiagnosticsLogger.h"
#include "mixer/AudioDriverStatusCheck.h"
#include "mixer/AudioMixerCoordinator.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/dispatch/WallClock.h"
#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/FolderTrust.h"

namespace harlune::app {

SimulatedAudioWorld::SimulatedAudioWorld(const platform::AudioScene& scene, platform::Executor& mainQueue)
    : mainQueue_(mainQueue), audio_(platform::AudioClockMode::realtime, &notifications_) {
    const auto plugIns = scene.plugInFolder.value_or(AudioDriverInstaller::halPlugInsDirectory());
    // Whoever can change the folder could load any driver, or restart the audio system at will.
    if (const auto why = platform::whyOthersCanChange(plugIns)) {
        char line[4096];
        std::snprintf(line, sizeof line, ShellTexts::plugInFolderUntrusted, plugIns.c_str(), why->c_str());
        platform::ConsoleLog::write(line);
    } else {
        audio_.setPlugInFolder(plugIns);
        restartRequests_ = std::make_unique<platform::RestartRequestWatch>(
            audio_, platform::RestartRequestWatch::requestFile(plugIns));
    }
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
                                            [] { return AudioDriverInstaller::currentStatus(); }),
            .pipeline =
                {
                    .hardware = AudioPipelineHardware::live(audio_, workspace_, mainQueue_, clock),
                    .tapCleanup = ProcessTapCleanup::live(audio_, mainQueue_),
                    .metadata = std::make_shared<AppMetadataCache>(workspace_, [&clock] { return clock.now(); }),
                    .retentionGrace = 120.0,
                },
            .driverOperations = AudioMixerCoordinator::DriverOperations::installer(),
            .forwardRemoteLoggingConsent =
                [](bool enabled) { DiagnosticsLogger::shared().setRemoteLoggingEnabled(enabled); },
        },
        mainQueue_);
}

}  // namespace harlune::app
