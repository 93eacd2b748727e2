#pragma once

#include <memory>
#include <string>

#include "audio/MasterAudioParameters.h"
#include "devices/VirtualDeviceDriver.h"
#include "mixer/SystemTakeoverController.h"
#include "pipeline/AudioSessionPipeline.h"
#include "mixer/support/DriverPlugInFolder.h"
#include "pipeline/support/PipelineWorld.h"

namespace harlune::testsupport {

// The pipeline's world with the mixer's own parts on top: the session pipeline, the system
// takeover controller sharing its master cells, and the simulated driver, which publishes the
// virtual device once installed. Until a test installs its own, the device manager's topology
// callback does what the coordinator's does for the takeover: evaluate, then re-route the rows.
class MixerWorld : public PipelineWorld {
public:
    MixerWorld() {
        deviceManager->onDeviceTopologyChanged = [this] {
            takeover->evaluate();
            pipeline->reconcileAfterDeviceChange();
        };
    }

    ~MixerWorld() {
        deviceManager->onDeviceTopologyChanged = nullptr;
        takeover->stop();
        pipeline->stop();
    }

    // Puts the driver into the audio system's plug-in folder; the loaded driver publishes the
    // virtual device at once.
    void installDriver() { plugIns.install(audio); }

    platform::AudioObjectID id(const std::string& uid) const {
        return audio.deviceID(uid).value_or(platform::unknownObject);
    }

    // The coordinator's start, as far as the takeover goes: the devices, then the controller.
    void startDevicesAndTakeover() {
        deviceManager->start();
        takeover->start();
    }

    DriverPlugInFolder plugIns;
    std::shared_ptr<MasterAudioParameters> master = std::make_shared<MasterAudioParameters>();
    std::shared_ptr<AudioSessionPipeline> pipeline =
        AudioSessionPipeline::create(pipelineDependencies(120.0, master), loop);
    std::shared_ptr<SystemTakeoverController> takeover =
        SystemTakeoverController::create(deviceManager, settings, preferences, master, mixerHardware);
};

}  // namespace harlune::testsupport
