#include "platform/coreaudio/AudioScene.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/coreaudio/AudioSystem.h"

namespace harlune::platform {

namespace {

using nlohmann::json;

// A malformed scene is reported by message; nlohmann's own exceptions stay inside parse().
struct SceneFault {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw SceneFault{std::move(message)};
}

template <typename T>
T field(const json& object, const char* key, T fallback) {
    if (!object.contains(key)) return fallback;
    return object.at(key).get<T>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return object.at(key).get<std::string>();
}

std::uint32_t transportNamed(const std::string& name) {
    static const std::pair<const char*, std::uint32_t> names[] = {
        {"builtIn", transport::builtIn},     {"usb", transport::usb},
        {"bluetooth", transport::bluetooth}, {"bluetoothLE", transport::bluetoothLE},
        {"hdmi", transport::hdmi},           {"displayPort", transport::displayPort},
        {"thunderbolt", transport::thunderbolt}, {"airPlay", transport::airPlay},
        {"virtual", transport::virtualDevice},
    };
    for (const auto& [known, code] : names) {
        if (name == known) return code;
    }
    fail("unknown transport \"" + name + "\"");
}

VolumeControl volumeControlNamed(const std::string& name) {
    if (name == "main") return VolumeControl::main;
    if (name == "perChannel") return VolumeControl::perChannel;
    if (name == "none") return VolumeControl::none;
    fail("unknown volume control \"" + name + "\"");
}

ProcessSignal signalFrom(const json& signal) {
    const auto type = signal.at("type").get<std::string>();
    if (type == "silence") return {};
    if (type == "sine") {
        return ProcessSignal::sine(signal.at("left").get<double>(), signal.at("right").get<double>(),
                                   field(signal, "amplitude", 0.25f));
    }
    if (type == "impulses") {
        const auto interval = signal.at("interval").get<std::uint32_t>();
        if (interval == 0) fail("an impulse train needs an interval above 0");
        return ProcessSignal::impulseTrain(interval, field(signal, "amplitude", 1.0f));
    }
    fail("unknown signal type \"" + type + "\"");
}

std::filesystem::path pathFrom(const json& value, const std::filesystem::path& base) {
    const std::filesystem::path path = value.get<std::string>();
    return path.is_absolute() ? path : base / path;
}

SceneDevice deviceFrom(const json& device, const std::filesystem::path& base) {
    SceneDevice scene;
    DeviceSpec& spec = scene.spec;
    spec.uid = device.at("uid").get<std::string>();
    spec.name = field(device, "name", spec.uid);
    spec.transportType = transportNamed(field<std::string>(device, "transport", "builtIn"));
    spec.outputStreams = field(device, "outputStreams", spec.outputStreams);
    spec.inputStreams = field(device, "inputStreams", spec.inputStreams);
    spec.sampleRate = field(device, "sampleRate", spec.sampleRate);
    spec.bufferFrameSize = field(device, "bufferFrameSize", spec.bufferFrameSize);
    spec.volumeControl = volumeControlNamed(field<std::string>(device, "volumeControl", "main"));
    spec.volume = field(device, "volume", spec.volume);
    spec.hasMute = field(device, "hasMute", spec.hasMute);
    spec.muted = field(device, "muted", spec.muted);
    if (spec.uid.empty()) fail("a device needs a UID");
    if (!(spec.sampleRate > 0.0) || spec.bufferFrameSize == 0) fail("device \"" + spec.uid + "\" needs a rate and a buffer size");
    if (!(spec.volume >= 0.0f && spec.volume <= 1.0f)) fail("device \"" + spec.uid + "\" has a volume outside 0 to 1");
    if (device.contains("wav")) scene.wavOutput = pathFrom(device.at("wav"), base);
    return scene;
}

ProcessSpec processFrom(const json& process) {
    ProcessSpec spec;
    spec.pid = process.at("pid").get<std::int32_t>();
    spec.bundleID = field<std::string>(process, "bundleID", "");
    if (process.contains("responsiblePID")) spec.responsiblePID = process.at("responsiblePID").get<std::int32_t>();
    spec.outputDeviceUID = field<std::string>(process, "output", "");
    spec.playing = field(process, "playing", false);
    if (process.contains("signal")) spec.signal = signalFrom(process.at("signal"));
    return spec;
}

std::optional<ApplicationIcon> iconFrom(const json& object) {
    if (auto icon = optionalString(object, "icon")) return ApplicationIcon{*icon};
    return std::nullopt;
}

AggregateDeviceDescription aggregateFrom(const json& aggregate) {
    AggregateDeviceDescription description;
    description.name = field<std::string>(aggregate, "name", "");
    description.uid = aggregate.at("uid").get<std::string>();
    description.isPrivate = field(aggregate, "private", false);
    for (const auto& uid : field(aggregate, "subDevices", std::vector<std::string>{})) {
        description.subDevices.push_back({uid, false});
    }
    description.mainSubDevice = field<std::string>(aggregate, "mainSubDevice", "");
    return description;
}

AudioScene sceneFrom(const json& document, const std::filesystem::path& base) {
    if (!document.is_object()) fail("a scene is a JSON object");
    AudioScene scene;
    for (const auto& device : field(document, "devices", json::array())) scene.devices.push_back(deviceFrom(device, base));
    scene.defaultOutput = optionalString(document, "defaultOutput");
    scene.defaultSystemOutput = optionalString(document, "defaultSystemOutput");
    for (const auto& process : field(document, "processes", json::array())) scene.processes.push_back(processFrom(process));
    for (const auto& app : field(document, "runningApplications", json::array())) {
        scene.runningApplications.push_back({app.at("pid").get<std::int32_t>(), app.at("bundleID").get<std::string>(),
                                             optionalString(app, "name"), iconFrom(app), optionalString(app, "bundlePath")});
    }
    for (const auto& app : field(document, "installedApplications", json::array())) {
        scene.installedApplications.push_back({app.at("bundleID").get<std::string>(), app.at("bundlePath").get<std::string>(),
                                               field(app, "info", json::object()), field(app, "localizedInfo", json::object()),
                                               iconFrom(app)});
    }
    scene.capturePermission = field(document, "capturePermission", true);
    if (document.contains("plugInFolder")) scene.plugInFolder = pathFrom(document.at("plugInFolder"), base);
    for (const auto& aggregate : field(document, "aggregates", json::array())) scene.aggregates.push_back(aggregateFrom(aggregate));
    return scene;
}

}  // namespace

std::optional<AudioScene> AudioScene::parse(std::string_view text, const std::filesystem::path& baseFolder,
                                            std::string& error) {
    try {
        return sceneFrom(json::parse(text), baseFolder);
    } catch (const SceneFault& fault) {
        error = fault.message;
    } catch (const json::exception& fault) {
        error = fault.what();
    }
    return std::nullopt;
}

std::optional<AudioScene> AudioScene::startup(std::string& error) {
    const char* named = std::getenv(sceneEnvironmentVariable);
    if (!named || !*named) return parse(defaultDocument(), {}, error);
    const std::filesystem::path path = named;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the scene " + path.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    auto scene = parse(text.str(), path.parent_path(), error);
    if (!scene) error = path.string() + ": " + error;
    return scene;
}

bool AudioScene::apply(AudioSystem& audio, Workspace& workspace) const {
    bool complete = true;
    for (const auto& device : devices) audio.addDevice(device.spec);
    if (defaultOutput) audio.setDefaultOutput(*defaultOutput);
    if (defaultSystemOutput) audio.setDefaultSystemOutput(*defaultSystemOutput);
    for (const auto& process : processes) audio.addProcess(process);
    for (const auto& aggregate : aggregates) {
        AudioObjectID id = unknownObject;
        complete = audio.createAggregateDevice(aggregate, &id) == status::ok && complete;
    }
    for (const auto& app : runningApplications) workspace.addRunningApplication(app);
    for (const auto& app : installedApplications) workspace.addInstalledApplication(app);
    audio.setCapturePermission(capturePermission);
    if (plugInFolder) audio.setPlugInFolder(*plugInFolder);
    for (const auto& device : devices) {
        if (device.wavOutput) complete = audio.startWavOutput(device.spec.uid, *device.wavOutput) && complete;
    }
    return complete;
}

}  // namespace harlune::platform
