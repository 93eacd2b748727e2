#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/VirtualDeviceDriver.h"
#include "mixer/AudioMixerCoordinator.h"
#include "mixer/SystemTakeoverController.h"
#include "mixer/support/DriverPlugInFolder.h"
#include "mixer/support/MixerPrinters.h"
#include "pipeline/support/PipelineWorld.h"

namespace harlune::testsupport {

// The whole mixer on the simulated audio system: the pipeline's world (devices, tagged players,
// virtual time) with a coordinator made the way the application makes it, on the live records,
// and the simulated driver, which publishes the virtual device once it sits in the audio system's
// plug-in folder. The driver operations are the test's own; the diagnostics consent and the
// deferred takeovers are counted on their way through.
class CoordinatorWorld : public PipelineWorld {
public:
    static constexpr const char* virtualUID = virtual_device_driver::deviceUID;

    ~CoordinatorWorld() {
        if (coordinator) coordinator->stop();
    }

    // Puts the driver into the plug-in folder; the audio system loads it and its device appears
    // (and what reaches it is captured from then on). Like an install, it does not notify the
    // mixer: the audio service restarts, or the mixer reads the devices again.
    void installDriver() {
        plugIns.install(audio);
        audio.startCapture(virtualUID);
    }

    // Takes the driver out of the plug-in folder; the audio system drops it at its next restart.
    void removeDriver() { plugIns.remove(); }

    // Everything heard on a device after a few cycles; "<unsteady>" when it is no steady mix.
    Heard playedOn(const std::string& uid) {
        play();
        return heard(uid).value_or(Heard{{"<unsteady>", 0.0}});
    }

    // The coordinator as the application creates it, over this world's records; nothing starts.
    AudioMixerCoordinator& create() {
        MixerHardware hardware = mixerHardware;
        hardware.driverStatus = [this] { return driverStatus; };
        hardware.deferTakeover = [this, defer = hardware.deferTakeover](std::function<void()> action) {
            ++deferredTakeovers;
            defer(std::move(action));
        };
        coordinator = AudioMixerCoordinator::create(
            {
                .settingsStore = settings,
                .preferencesStore = preferences,
                .hardware = std::move(hardware),
                .pipeline =
                    {
                        .hardware = pipelineHardware,
                        .tapCleanup = tapCleanup,
                        .metadata = metadata,
                        .retentionGrace = 120.0,
                    },
                .driverOperations = {.install = [this] { driverOperation(false); },
                                     .uninstall = [this] { driverOperation(true); }},
                .forwardRemoteLoggingConsent = [this](bool enabled) { consents.push_back(enabled); },
            },
            loop);
        return *coordinator;
    }

    // Creates and starts the mixer, then lets what the start set off arrive.
    AudioMixerCoordinator& start() {
        if (!coordinator) create();
        coordinator->start();
        deliver();
        return *coordinator;
    }

    // The audio system refuses the next `count` changes of the default output ('dOut') or alert
    // output ('sOut'); every change while `count` is none.
    void refuseDefault(std::uint32_t selector, std::optional<int> count = std::nullopt) {
        audio.injectFault(platform::AudioFault{.operation = platform::AudioOperation::setProperty,
                                               .object = platform::systemObject,
                                               .selector = selector,
                                               .count = count});
    }

    platform::AudioObjectID id(const std::string& uid) const {
        return audio.deviceID(uid).value_or(platform::unknownObject);
    }

    std::size_t logged(const std::string& event) const {
        const auto events = diagnostics.events();
        return std::size_t(std::count(events.begin(), events.end(), event));
    }

    // What a driver operation of the test does, given whether it removes; may throw.
    std::function<void(bool removing)> driverOperation = [](bool) {};
    // What the driver status check answers.
    AudioDriverStatus driverStatus = AudioDriverStatus::installed("1");
    std::shared_ptr<AudioMixerCoordinator> coordinator;
    DriverPlugInFolder plugIns;
    std::vector<bool> consents;
    int deferredTakeovers = 0;
};

}  // namespace harlune::testsupport
