#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/coreaudio/AudioScene.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/PlugInFolder.h"
#include "platform/coreaudio/RestartRequestWatch.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
class AppSettingsStore;
class AudioMixerCoordinator;
}  // namespace harlune
namespace harlune::platform {
class Executor;
}

namespace harlune::app {

// What the application runs on in place of the operating system's audio: the simulated audio
// system on its real-time clock, filled from a scene, with the running applications of the scene,
// the notifications the driver hears, and the driver's plug-in folder (the system's, unless the
// scene names another), into which the installer installs the driver and which is watched for the
// restart requests of the install scripts. The folder is judged at every use: one that someone
// other than the user and root could change then is neither loaded from nor heard, nor is the
// driver's status read from it (it counts as not installed there), and standard error hears each
// reason once. The capture permission is the scene file's as it is when a tap is made: the user
// grants it there while the program runs. A scene file that cannot be read then is said on standard
// error and in the diagnostics log, once for each distinct fault.
class SimulatedAudioWorld {
public:
    // `sceneFile`: where `scene` was read from; none for the embedded scene, whose permission
    // stays. `mainQueue` must outlive the world. False from applied(): part of the scene could not
    // be applied (the rest was).
    SimulatedAudioWorld(const platform::AudioScene& scene, const std::optional<std::filesystem::path>& sceneFile,
                        platform::Executor& mainQueue);

    bool applied() const { return applied_; }
    platform::AudioSystem& audio() { return audio_; }
    platform::Workspace& workspace() { return workspace_; }
    platform::NotificationCenter& notifications() { return notifications_; }

    // The coordinator on this world's live records, as the application runs it.
    std::shared_ptr<AudioMixerCoordinator> makeCoordinator(std::shared_ptr<AppSettingsStore> settingsStore);

private:
    platform::Executor& mainQueue_;
    const platform::PlugInFolder plugInFolder_;
    platform::NotificationCenter notifications_;
    platform::AudioSystem audio_;
    platform::Workspace workspace_;
    bool applied_ = false;
    std::unique_ptr<platform::RestartRequestWatch> restartRequests_;
};

}  // namespace harlune::app
