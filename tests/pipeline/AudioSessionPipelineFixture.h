/*
 * Connects a real session pipeline to a simulated audio system, so that derived tests can change
 * devices, processes and time and then read back what the pipeline did. A test adds outputs and
 * processes, may replace functions in `hardware` or inject faults, then calls makePipeline() and
 * starts the pipeline itself. The lookups by key read the pipeline's current rows and bindings,
 * while callbacks and diagnostics sinks collect what it reports on the way.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/hal/JournalCounts.h"
#include "audio/PendingAudioSessionCleanup.h"
#include "audio/ProcessTapCleanup.h"
#include "devices/MixerHardware.h"
#include "devices/OutputDeviceManager.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "diagnostics/DiagnosticsEntryPrinter.h"
#include "pipeline/AppMetadataCache.h"
#include "pipeline/AudioSessionPipeline.h"
#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/LoopWallClock.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune::testsupport {

// A pipeline on the simulated audio system in manual mode, with its real collaborators: the device
// manager on the live mixer record, the preferences store on in-memory defaults, the live tap
// clean-up and the live pipeline record. One virtual clock serves everything: the main queue is a
// ManualLoop and the engine's calendar clock follows it. Automatic scheduling is off unless a test
// turns it on before makePipeline(), so refreshes run when the test calls them.
class AudioSessionPipelineFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t ownPID = 4242;
    static constexpr const char* ownBundleID = "org.fenwold.harlune";
    static constexpr double grace = 120.0;

    AudioSessionPipelineFixture() {
        hardware.automaticScheduling = false;
        hardware.session.automaticScheduling = false;
    }

    // Faults go first, so that an injected one cannot make the releases during stop() fail. The
    // pipeline is null in a test that never made one. The pending clean-up is shared by the whole
    // process, so it is emptied to keep one test's leftovers out of the next.
    ~AudioSessionPipelineFixture() override {
        audio.clearFaults();
        if (pipeline) pipeline->stop();
        PendingAudioSessionCleanup::shared().abandonAll();
    }

    // The device manager is refreshed at once, so it knows the device before a test uses the
    // returned ID. The ID is the simulated object's: adding the same UID again after a removal
    // gives another one.
    platform::AudioObjectID addOutput(const std::string& uid, const std::string& name,
                                      platform::VolumeControl volume = platform::VolumeControl::main) {
        const auto id = audio.addDevice({.uid = uid, .name = name, .volumeControl = volume});
        deviceManager->refreshDevices();
        return id;
    }

    // A process of an application the workspace knows by `name`.
    platform::AudioObjectID addProcess(std::int32_t pid, const std::string& bundleID, const std::string& name,
                                       bool playing = true, std::optional<std::int32_t> responsiblePID = {}) {
        // Known to the workspace before the audio process exists, so a refresh that sees the
        // process can also find its name.
        workspace.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name});
        return audio.addProcess({.pid = pid, .bundleID = bundleID, .responsiblePID = responsiblePID, .playing = playing});
    }

    AudioSessionPipeline::Dependencies dependencies() {
        return {deviceManager, store, metadata, master, tapCleanup, hardware, {.graceInterval = grace},
                {.ownPID = ownPID, .ownBundleID = ownBundleID}};
    }

    // Leaves the pipeline stopped. The callbacks are set before a test can call start(), so
    // failures during the start are recorded too.
    void makePipeline() {
        pipeline = AudioSessionPipeline::create(dependencies(), loop);
        pipeline->onPermissionRequired = [this] { ++permissionRequests; };
        pipeline->onDegraded = [this](const std::string& message) { degradedMessages.push_back(message); };
        pipeline->onSyncCompleted = [this] { ++syncsCompleted; };
    }

    // Null when no row has the key. Rows are made anew by a restart, so a pointer kept from before
    // it is no longer the row found here.
    std::shared_ptr<AppAudioState> row(const std::string& key) const {
        for (const auto& row : pipeline->apps()) {
            if (row->canonicalBundleID == key) return row;
        }
        return nullptr;
    }

    // A binding can outlive its session, so a non-null result does not mean that the application
    // is playing through it.
    std::shared_ptr<SessionBinding> bindingOf(const std::string& key) const {
        const auto found = pipeline->bindings().find(key);
        return found == pipeline->bindings().end() ? nullptr : found->second;
    }

    std::vector<std::string> rowKeys() const {
        std::vector<std::string> keys;
        for (const auto& row : pipeline->apps()) keys.push_back(row->canonicalBundleID);
        return keys;
    }

    void advance(double secondsToAdvance) { loop.advance(platform::seconds(secondsToAdvance)); }

    std::size_t calls(platform::AudioOperation operation) const { return callCount(audio, operation); }

    std::vector<DiagnosticsEntry> events(const std::string& code) const {
        std::vector<DiagnosticsEntry> found;
        for (auto& entry : diagnostics.entries()) {
            if (entry.event == code) found.push_back(entry);
        }
        return found;
    }

    // Members are initialised in this order and destroyed in reverse, so each one must stay below
    // those its initialiser uses: `hardware` needs `audio`, `workspace`, `loop` and `clock`.
    CapturingDiagnosticsSink diagnostics;
    platform::CapturingConsoleSink console;
    platform::ManualLoop loop;
    // The engine's calendar time follows the loop.
    platform::LoopWallClock clock{loop};
    platform::AudioSystem audio{platform::AudioClockMode::manual};
    platform::Workspace workspace;
    platform::NotificationCenter notifications;
    // Both stores below are given this one object.
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<AppSettingsStore> settings = std::make_shared<AppSettingsStore>(defaults);
    std::shared_ptr<MixerPreferencesStore> store = std::make_shared<MixerPreferencesStore>(defaults, loop);
    std::shared_ptr<OutputDeviceManager> deviceManager = OutputDeviceManager::create(
        settings, MixerHardware::live(audio, loop, notifications, [] { return AudioDriverStatus::unavailable(); }));
    std::shared_ptr<MasterAudioParameters> master = std::make_shared<MasterAudioParameters>();
    std::shared_ptr<ProcessTapCleanup> tapCleanup = ProcessTapCleanup::live(audio, loop);
    std::shared_ptr<AppMetadataCache> metadata =
        std::make_shared<AppMetadataCache>(workspace, [this] { return clock.now(); });
    AudioPipelineHardware hardware = AudioPipelineHardware::live(audio, workspace, loop, clock);
    std::shared_ptr<AudioSessionPipeline> pipeline;

    int permissionRequests = 0;
    int syncsCompleted = 0;
    // Keeps repeats and their order, so tests can tell how often the pipeline reported.
    std::vector<std::string> degradedMessages;
};

}  // namespace harlune::testsupport
