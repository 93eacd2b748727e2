#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/MasterAudioParameters.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/MixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "devices/VirtualDeviceDriver.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "pipeline/AppMetadataCache.h"
#include "pipeline/AudioPipelineHardware.h"
#include "pipeline/AudioSessionPipeline.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/LoopWallClock.h"
#include "platform/coreaudio/ManualDelivery.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune::testsupport {

// An application process of the scene. It plays a constant "tag" on both channels; every player's
// tag sits in its own 4-bit slot of a binary fraction, so the sum a device receives can be split
// back into how often, and at which gain, each player reached it (see PipelineWorld::heard).
struct Player {
    std::string name;
    std::int32_t pid = 0;
    std::string bundleID;
    int slot = 0;
    float tag = 0.0f;
};

// What one device received in its last period: each player heard there, with the gain it was heard
// at (1 for a full-volume row, 0.25 for a row at half slider, 2 for a player heard twice...).
using Heard = std::map<std::string, double>;

// The world the session pipeline runs on, built from the real parts: the simulated audio system in
// manual mode with its workspace, the main queue on virtual time (and the date clock following it),
// the device manager on the live mixer record, the preferences store on in-memory defaults, the
// shared tap clean-up and the live pipeline record. Tests build a scene of output devices and
// tagged players in it, drive notifications, time and I/O cycles, and read what each device played.
class PipelineWorld {
public:
    static constexpr std::uint32_t period = 512;  // every device's buffer: one cycle plays one period everywhere
    static constexpr double rate = 48000.0;
    static constexpr int slotBits = 4;
    // The smallest gain step a slot resolves; a player at gain 1 contributes 4 of them.
    static constexpr int stepsPerUnit = 4;
    static constexpr int lowestExponent = -26;  // 2^-26: one step of slot 0

    PipelineWorld() = default;

    ~PipelineWorld() {
        audio.clearFaults();
        deviceManager->stop();
        PendingAudioSessionCleanup::shared().abandonAll();
    }

    PipelineWorld(const PipelineWorld&) = delete;
    PipelineWorld& operator=(const PipelineWorld&) = delete;

    // An output device whose playing is captured from now on.
    platform::AudioObjectID addOutput(const std::string& uid, const std::string& name) {
        const auto id = audio.addDevice({.uid = uid, .name = name, .bufferFrameSize = period});
        EXPECT_TRUE(audio.startCapture(uid)) << uid;
        return id;
    }

    // The driver's virtual output device, captured too: what reaches it is lost unless a tap hears it.
    platform::AudioObjectID addVirtualDevice() {
        return addOutput(virtual_device_driver::deviceUID, "Harlune");
    }

    // A running application playing its tag (from now on when `playing`) to `outputUID` (empty:
    // the default output). An empty bundle identifier makes a process no row can be given to.
    const Player& addPlayer(const std::string& name, std::int32_t pid, const std::string& bundleID,
                            bool playing = true, const std::string& outputUID = {}) {
        const int slot = int(players_.size());
        EXPECT_LT((slot + 1) * slotBits, 24) << "a float holds 24 bits exactly";
        const float tag = std::ldexp(float(stepsPerUnit), lowestExponent + slot * slotBits);
        audio.addProcess({.pid = pid,
                          .bundleID = bundleID,
                          .outputDeviceUID = outputUID,
                          .playing = playing,
                          .signal = platform::ProcessSignal::custom(
                              [tag](std::uint64_t, std::uint32_t frames, double, float* stereo) {
                                  for (std::uint32_t i = 0; i < 2 * frames; ++i) stereo[i] = tag;
                              })});
        if (!bundleID.empty()) workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name});
        return players_.emplace_back(Player{name, pid, bundleID, slot, tag});
    }

    const Player& player(const std::string& name) const {
        for (const auto& player : players_) {
            if (player.name == name) return player;
        }
        ADD_FAILURE() << "no player " << name;
        return players_.front();
    }

    // The player's current process object (it changes when the audio service restarts).
    platform::AudioObjectID processObject(const std::string& name) const {
        return audio.processObject(player(name).pid).value_or(platform::unknownObject);
    }

    void setPlaying(const std::string& name, bool playing) { audio.setProcessPlaying(player(name).pid, playing); }

    void deliver() { platform::deliverUntilIdle(audio, loop); }

    // Moves virtual time on (timers fire on the way), then delivers.
    void advance(double seconds) {
        loop.advance(platform::seconds(seconds));
        deliver();
    }

    // Plays `cycles` periods everywhere. Enough of them lets every gain ramp and delay settle.
    void play(int cycles = 3) { audio.runCycles(cycles); }

    // The last period a device played (stream 0, interleaved stereo).
    std::vector<float> lastPeriod(const std::string& uid) {
        const auto all = audio.capturedOutput(uid);
        const std::size_t wanted = 2 * std::size_t(period);
        if (all.size() < wanted) return {};
        return {all.end() - std::ptrdiff_t(wanted), all.end()};
    }

    // Who the device played in its last period, split by tag slot; none when the period is not one
    // steady value on both channels (a fade, a delay, an impulse) or holds what no slot explains.
    std::optional<Heard> heard(const std::string& uid) {
        const auto frames = lastPeriod(uid);
        if (frames.empty()) return std::nullopt;
        for (float sample : frames) {
            if (sample != frames.front()) return std::nullopt;
        }
        const double steps = std::ldexp(double(frames.front()), -lowestExponent);
        if (steps < 0 || steps != std::floor(steps)) return std::nullopt;
        auto remaining = std::uint64_t(steps);
        Heard result;
        for (const auto& player : players_) {
            const auto digit = (remaining >> (player.slot * slotBits)) & ((1u << slotBits) - 1);
            if (digit != 0) result[player.name] = double(digit) / stepsPerUnit;
            remaining &= ~(std::uint64_t((1u << slotBits) - 1) << (player.slot * slotBits));
        }
        if (remaining != 0) return std::nullopt;
        return result;
    }

    // The world.
    CapturingDiagnosticsSink diagnostics;
    platform::ManualLoop loop;
    platform::LoopWallClock clock{loop};
    platform::NotificationCenter notifications;
    platform::AudioSystem audio{platform::AudioClockMode::manual, &notifications};
    platform::Workspace workspace;

    // The engine's parts below the pipeline.
    std::shared_ptr<AppSettingsStore> settings =
        std::make_shared<AppSettingsStore>(std::make_shared<platform::InMemoryUserDefaults>());
    MixerHardware mixerHardware =
        MixerHardware::live(audio, loop, notifications, [] { return AudioDriverStatus::installed("1"); });
    std::shared_ptr<OutputDeviceManager> deviceManager = OutputDeviceManager::create(settings, mixerHardware);
    std::shared_ptr<platform::InMemoryUserDefaults> preferencesDefaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<MixerPreferencesStore> preferences =
        std::make_shared<MixerPreferencesStore>(preferencesDefaults, loop);
    std::shared_ptr<ProcessTapCleanup> tapCleanup = ProcessTapCleanup::live(audio, loop);
    AudioPipelineHardware pipelineHardware = AudioPipelineHardware::live(audio, workspace, loop, clock);
    std::shared_ptr<AppMetadataCache> metadata =
        std::make_shared<AppMetadataCache>(workspace, [this] { return clock.now(); });

    // What a session pipeline of this world runs on, with new master cells unless given.
    AudioSessionPipeline::Dependencies pipelineDependencies(
        double grace, std::shared_ptr<MasterAudioParameters> master = std::make_shared<MasterAudioParameters>()) {
        return {deviceManager, preferences, metadata, std::move(master), tapCleanup, pipelineHardware,
                {.graceInterval = grace}};
    }

private:
    std::deque<Player> players_;  // handed out by reference
};

}  // namespace harlune::testsupport
