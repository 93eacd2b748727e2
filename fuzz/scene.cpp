// A scene document: reading it never crashes, and a scene that is read can be built and played:
// every device, process and application added, the first device's output captured for one cycle.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/coreaudio/AudioScene.h"
#include "platform/coreaudio/AudioSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace harlune::platform;
    std::string error;
    auto scene = AudioScene::parse(std::string_view(reinterpret_cast<const char*>(data), size), {}, error);
    if (!scene) return 0;
    // Nothing is written to disk (apply loads no plug-in).
    for (auto& device : scene->devices) device.wavOutput.reset();
    AudioSystem audio;
    Workspace workspace;
    scene->apply(audio, workspace);
    if (!scene->devices.empty() && audio.startCapture(scene->devices.front().spec.uid)) {
        audio.runCycles(1);
        (void)audio.capturedOutput(scene->devices.front().spec.uid);
    }
    return 0;
}
