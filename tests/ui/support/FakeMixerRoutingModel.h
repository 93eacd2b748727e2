/*
 * Stands in for the mixer panel's model and makes the rows and devices to go with it. A
 * state-changing operation only adds a text line to a list and passes the same line to an optional
 * hook, so the published state stays as the test set it unless the hook changes it. A test
 * publishes state, lets a view call the model, then compares the list. Rows come from a separate
 * factory that registers a made-up application for each before building the row on its own
 * workspace and cache.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/AppAudioState.h"
#include "pipeline/AppMetadataCache.h"
#include "devices/OutputRouting.h"
#include "mixer/MixerPanelModel.h"
#include "platform/coreaudio/AudioTypes.h"
#include "platform/workspace/Workspace.h"

namespace harlune::ui::testsupport {

// A panel model, and so a routing model, without an audio system, for the view tests and the
// gallery. The test publishes
// the model's state itself; every operation is recorded as a line ("toggleOutput(b, Player)") and
// then handed to `answer`, which may publish what the real model would.
class FakeMixerRoutingModel : public MixerPanelModel {
public:
    // In the order of the calls. Nothing here empties it, so a test that cares only about later
    // calls clears it first.
    std::vector<std::string> calls;
    std::function<void(const std::string& call)> answer;

    // A query, answered from the published set of disabled UIDs and not recorded, so a view may
    // ask as often as it likes without adding to `calls`.
    bool isOutputEnabled(const AudioDeviceInfo& device) const override {
        return isOutputUIDEnabled(device.uid, disabledOutputDeviceUIDs());
    }
    void toggleMasterOutput(std::uint32_t deviceID) override { record("toggleMasterOutput(" + std::to_string(deviceID) + ")"); }
    void selectSystemOutput(std::uint32_t deviceID) override { record("selectSystemOutput(" + std::to_string(deviceID) + ")"); }
    void setOutputEnabled(bool enabled, const AudioDeviceInfo& device) override {
        record(std::string("setOutputEnabled(") + (enabled ? "true" : "false") + ", " + device.uid + ")");
    }
    // std::to_string writes a double with six decimals, so 0.5 on device 10 is recorded as
    // "setDeviceVolume(10, 0.500000)"; expected lines need the same digits.
    void setDeviceVolume(std::uint32_t deviceID, double volume) override {
        record("setDeviceVolume(" + std::to_string(deviceID) + ", " + std::to_string(volume) + ")");
    }
    void setSyncDelay(std::uint32_t deviceID, double milliseconds) override {
        record("setSyncDelay(" + std::to_string(deviceID) + ", " + std::to_string(milliseconds) + ")");
    }
    // The UIDs are joined by single spaces without quotes: "a" and "b" for the row Player give
    // "setOutputs([a b], Player)", and no UIDs give "[]".
    void setOutputs(const std::vector<std::string>& uids, const std::shared_ptr<AppAudioState>& row) override {
        std::string list;
        for (const std::string& uid : uids) list += (list.empty() ? "" : " ") + uid;
        record("setOutputs([" + list + "], " + name(row) + ")");
    }
    void customiseOutputs(const std::shared_ptr<AppAudioState>& row) override { record("customiseOutputs(" + name(row) + ")"); }
    void toggleOutput(const std::string& uid, const std::shared_ptr<AppAudioState>& row) override {
        record("toggleOutput(" + uid + ", " + name(row) + ")");
    }
    void useSharedOutputs(const std::string& overrideID) override { record("useSharedOutputs(" + overrideID + ")"); }
    void resetAllToSharedOutputs() override { record("resetAllToSharedOutputs()"); }
    void undoOutputRouting() override { record("undoOutputRouting()"); }

    void retryAfterPermission() override { record("retryAfterPermission()"); }
    // The state is read after recording, so an `answer` that publishes an active takeover makes
    // this same call return true.
    bool takeOverSystemOutput() override {
        record("takeOverSystemOutput()");
        return takeoverState().kind == TakeoverState::Kind::active;
    }
    void setSystemVolume(double volume) override { record("setSystemVolume(" + std::to_string(volume) + ")"); }
    void setMasterVolume(double volume) override { record("setMasterVolume(" + std::to_string(volume) + ")"); }
    void setMasterMuted(bool muted) override { record(std::string("setMasterMuted(") + (muted ? "true" : "false") + ")"); }

    // Publishes the devices as both the listed and every output device.
    void setDevices(const std::vector<AudioDeviceInfo>& devices) {
        outputDeviceList.set(devices);
        allOutputDevices.set(devices);
    }

private:
    // A null row reads "none". The suffix brings its own space: "Player" with " (2)" reads "Player
    // (2)".
    static std::string name(const std::shared_ptr<AppAudioState>& row) { return row ? row->baseName + row->displaySuffix() : "none"; }

    // The line is stored before `answer` runs, so the hook finds it last in `calls`. The hook gets
    // the parameter, not the stored element, so it may call further operations that grow the
    // vector.
    void record(std::string call) {
        calls.push_back(call);
        if (answer) answer(call);
    }
};

// An output device as the device manager reports it.
inline AudioDeviceInfo outputDevice(std::uint32_t id, std::string name, std::string uid,
                                    std::uint32_t transportType = platform::fourCC("usb ")) {
    return {id, std::move(name), std::move(uid), transportType};
}

// Mixer rows named as running applications, as the pipeline makes them.
class FakeRows {
public:
    // Process numbers count up from 100 and the bundle ID is built from them, so the first row is
    // "org.example.app100" and two rows with the same name are still two applications.
    std::shared_ptr<AppAudioState> make(const std::string& name, std::vector<std::string> preferredUIDs = {},
                                        std::vector<std::uint32_t> activeOutputIDs = {},
                                        std::optional<platform::ApplicationIcon> icon = std::nullopt) {
        const std::int32_t pid = nextPid_++;
        const std::string bundleID = "org.example.app" + std::to_string(pid);
        // Registered before the row is made, so the workspace behind the cache already knows this
        // pid.
        workspace_.addRunningApplication({.pid = pid, .bundleID = bundleID, .name = name, .icon = std::move(icon)});
        auto row = AppAudioState::make(static_cast<std::uint32_t>(pid), pid, bundleID, bundleID, cache_, {});
        row->preferredOutputDeviceUIDs.set(std::move(preferredUIDs));
        row->activeOutputDeviceIDs.set(std::move(activeOutputIDs));
        return row;
    }

private:
    platform::Workspace workspace_;
    // Built from `workspace_`, so it must stay declared after it. Its clock gives the same default
    // time at every call.
    AppMetadataCache cache_{workspace_, [] { return platform::WallTime{}; }};
    std::int32_t nextPid_ = 100;
};

}  // namespace harlune::ui::testsupport
