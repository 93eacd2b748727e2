#include <cstdio>
#include <numeric>
#include <string>

#include "platform/coreaudio/AudioScene.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

using namespace harlune::platform;

// Until the mixer's window exists, the program starts the simulated audio system on its scene and
// says what it found there.
int main() {
    std::string error;
    const auto scene = AudioScene::startup(error);
    if (!scene) {
        std::fprintf(stderr, "Harlune: the audio scene could not be loaded: %s\n", error.c_str());
        return 1;
    }
    NotificationCenter notifications;
    AudioSystem audio(AudioClockMode::manual, &notifications);
    Workspace workspace;
    if (!scene->apply(audio, workspace)) {
        std::fprintf(stderr, "Harlune: part of the audio scene could not be applied\n");
    }

    std::puts("Harlune, a per-application audio mixer, on the simulated audio system.");
    for (const auto& device : scene->devices) {
        const auto channels = std::accumulate(device.spec.outputStreams.begin(), device.spec.outputStreams.end(), 0u);
        std::printf("  output device: %s (%u channels)\n", device.spec.name.c_str(), channels);
    }
    for (const auto& process : scene->processes) {
        if (process.playing) std::printf("  playing: %s (pid %d)\n", process.bundleID.c_str(), process.pid);
    }
    std::puts("The mixer's window is not built yet.");
    return 0;
}
