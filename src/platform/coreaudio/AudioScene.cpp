/*
 * Turns a JSON scene document into the devices, processes, applications and aggregates of a
 * simulated audio system. load() and startup() find the text and pass it to parse(), which builds
 * a depth-limited JSON tree and has sceneFrom() walk it through SceneObject readers. A reader that
 * meets a bad value throws SceneFault with the field's place; parse() turns that into an error
 * text and returns no scene. apply() is a separate step that puts a finished scene into the audio
 * system and the workspace.
 */
#include "platform/coreaudio/AudioScene.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/StrictJson.h"

namespace harlune::platform {

namespace {

using nlohmann::json;

// A malformed scene is reported by message; nlohmann's own exceptions stay inside parse().
struct SceneFault {
    std::string message;
};

// Being [[noreturn]], it can end a function that must return a value, as in transportNamed.
// fail("devices[1].uid", "missing") reads "devices[1].uid: missing"; an empty place leaves out the
// prefix.
[[noreturn]] void fail(const std::string& where, const std::string& problem) {
    throw SceneFault{where.empty() ? problem : where + ": " + problem};
}

std::string numberText(double value) {
    char digits[32];
    // to_chars writes the shortest digits that read back as the same double, so 1.0 prints as "1"
    // and 0.25 as "0.25". It adds no terminating zero, hence the string is built up to the
    // returned end pointer; 32 characters hold any double in this form.
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string textOf(const json& value, const std::string& where) {
    if (!value.is_string()) fail(where, "expected a text");
    return value.get<std::string>();
}

// A whole number from `lowest` to `highest`: 4294967297 is never read as 1, nor 2.5 as 2.
std::int64_t integerOf(const json& value, const std::string& where, std::int64_t lowest, std::int64_t highest) {
    const auto integer = strictInteger(value);
    // The callers cast the result to 32-bit types, so the range they pass must fit the target
    // type; this check is what keeps those casts lossless.
    if (!integer || *integer < lowest || *integer > highest) {
        fail(where, "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return *integer;
}

double numberOf(const json& value, const std::string& where, double lowest, double highest) {
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    // Written as a negated "inside the range" because comparisons with NaN are false: the NaN that
    // stands for a non-number fails here too, while "below or above" would let it through.
    if (!(number >= lowest && number <= highest)) {
        fail(where, "expected a number from " + numberText(lowest) + " to " + numberText(highest));
    }
    return number;
}

// One JSON object of the scene and its place in the document ("devices[1]"), so that every fault
// names its field. Values are read in place: no subtree is copied to be looked at, and the one kept
// as it stands (an information dictionary) is moved out of the document.
class SceneObject {
public:
    SceneObject(json& value, std::string where) : object_(value), where_(std::move(where)) {
        // Throwing here means that every reader below can count on object_ being a JSON object.
        if (!object_.is_object()) fail(where_, "expected an object");
    }

    // The root has an empty place, so its fields are named bare, as "devices"; a field inside an
    // element becomes "devices[1].uid".
    std::string place(const char* key) const { return where_.empty() ? key : where_ + "." + key; }
    // The pointer leads into the document itself and is mutable, so that infoFrom can move a
    // subtree out. A key whose value is null counts as present: "name": null is a fault and does
    // not give the fallback.
    json* find(const char* key) const {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }
    const json& required(const char* key) const {
        const json* value = find(key);
        if (!value) fail(place(key), "missing");
        return *value;
    }

    std::string text(const char* key) const { return textOf(required(key), place(key)); }
    std::string text(const char* key, std::string fallback) const {
        const json* value = find(key);
        return value ? textOf(*value, place(key)) : fallback;
    }
    std::optional<std::string> optionalText(const char* key) const {
        const json* value = find(key);
        if (!value) return std::nullopt;
        return textOf(*value, place(key));
    }

    bool flag(const char* key, bool fallback) const {
        const json* value = find(key);
        if (!value) return fallback;
        if (!value->is_boolean()) fail(place(key), "expected true or false");
        return value->get<bool>();
    }

    std::int64_t integer(const char* key, std::int64_t lowest, std::int64_t highest) const {
        return integerOf(required(key), place(key), lowest, highest);
    }
    std::int64_t integer(const char* key, std::int64_t lowest, std::int64_t highest, std::int64_t fallback) const {
        const json* value = find(key);
        // The range applies to values from the document only; the fallback is returned as it is,
        // so callers must pass one that fits.
        return value ? integerOf(*value, place(key), lowest, highest) : fallback;
    }

    double number(const char* key, double lowest, double highest) const {
        return numberOf(required(key), place(key), lowest, highest);
    }
    double number(const char* key, double lowest, double highest, double fallback) const {
        const json* value = find(key);
        return value ? numberOf(*value, place(key), lowest, highest) : fallback;
    }

    // Calls `each(element, place)` for every element of the array under `key`, if there is one.
    template <typename Each>
    void forEach(const char* key, Each each) const {
        // A missing key acts like an empty array. The places handed on count from 0, so the first
        // process is "processes[0]".
        json* array = find(key);
        if (!array) return;
        if (!array->is_array()) fail(place(key), "expected an array");
        for (std::size_t index = 0; index < array->size(); ++index) {
            each((*array)[index], place(key) + "[" + std::to_string(index) + "]");
        }
    }

private:
    // A reference, so the document must outlive this object, and const methods can still hand out
    // mutable values.
    json& object_;
    std::string where_;
};

std::uint32_t transportNamed(const std::string& name, const std::string& where) {
    static const std::pair<const char*, std::uint32_t> names[] = {
        {"builtIn", transport::builtIn},     {"usb", transport::usb},
        {"bluetooth", transport::bluetooth}, {"bluetoothLE", transport::bluetoothLE},
        {"hdmi", transport::hdmi},           {"displayPort", transport::displayPort},
        {"thunderbolt", transport::thunderbolt}, {"airPlay", transport::airPlay},
        {"virtual", transport::virtualDevice},
    };
    // The match is exact, case included: "USB" is an unknown transport.
    for (const auto& [known, code] : names) {
        if (name == known) return code;
    }
    fail(where, "unknown transport \"" + name + "\"");
}

VolumeControl volumeControlNamed(const std::string& name, const std::string& where) {
    if (name == "main") return VolumeControl::main;
    if (name == "perChannel") return VolumeControl::perChannel;
    if (name == "none") return VolumeControl::none;
    fail(where, "unknown volume control \"" + name + "\"");
}

// Channels per stream; the streams of one direction hold at most maxChannels together.
std::vector<std::uint32_t> streamsFrom(const SceneObject& device, const char* key, std::vector<std::uint32_t> fallback) {
    // Only a missing key gives the fallback. An empty array is kept as no streams, which is how a
    // scene describes a device without output.
    if (!device.find(key)) return fallback;
    std::vector<std::uint32_t> streams;
    std::int64_t total = 0;
    device.forEach(key, [&](const json& channels, const std::string& where) {
        // Tested before the push, so the list stops at maxStreams however long the array is.
        if (streams.size() == AudioScene::maxStreams) {
            fail(device.place(key), "more than " + std::to_string(AudioScene::maxStreams) + " streams");
        }
        streams.push_back(std::uint32_t(integerOf(channels, where, 0, AudioScene::maxChannels)));
        total += streams.back();
    });
    // The limit per stream does not bound the sum: two streams of maxChannels each pass one by one
    // and fail here together.
    if (total > AudioScene::maxChannels) {
        fail(device.place(key), "more than " + std::to_string(AudioScene::maxChannels) + " channels in all");
    }
    return streams;
}

ProcessSignal signalFrom(const SceneObject& signal) {
    const auto type = signal.text("type");
    if (type == "silence") return {};
    if (type == "sine") {
        // Both sides must be given, and they are bounded by the highest rate a scene device may
        // have, not by the rate of the device the process plays on. Only the amplitude has a
        // default.
        return ProcessSignal::sine(signal.number("left", 0.0, AudioScene::maxSampleRate),
                                   signal.number("right", 0.0, AudioScene::maxSampleRate),
                                   float(signal.number("amplitude", 0.0, 1.0, 0.25)));
    }
    if (type == "impulses") {
        // The interval starts at 1, so a spacing of zero frames is refused.
        return ProcessSignal::impulseTrain(std::uint32_t(signal.integer("interval", 1, UINT32_MAX)),
                                           float(signal.number("amplitude", 0.0, 1.0, 1.0)));
    }
    fail(signal.place("type"), "unknown signal type \"" + type + "\"");
}

std::filesystem::path pathFrom(const SceneObject& object, const char* key, const std::filesystem::path& base) {
    const std::filesystem::path path = object.text(key);
    // `base` is the folder of the scene file: "out.wav" in /scenes/a.json becomes /scenes/out.wav,
    // while an absolute path stays as written.
    return path.is_absolute() ? path : base / path;
}

std::int32_t pidFrom(const SceneObject& object, const char* key) {
    return std::int32_t(object.integer(key, INT32_MIN, INT32_MAX));
}

SceneDevice deviceFrom(const SceneObject& device, const std::filesystem::path& base) {
    SceneDevice scene;
    // The spec starts with the defaults of DeviceSpec, and most fields below pass their current
    // value as the fallback, so a default changed in the header takes effect here as well.
    DeviceSpec& spec = scene.spec;
    spec.uid = device.text("uid");
    if (spec.uid.empty()) fail(device.place("uid"), "a device needs a UID");
    spec.name = device.text("name", spec.uid);
    spec.transportType = transportNamed(device.text("transport", "builtIn"), device.place("transport"));
    spec.outputStreams = streamsFrom(device, "outputStreams", spec.outputStreams);
    spec.inputStreams = streamsFrom(device, "inputStreams", spec.inputStreams);
    spec.sampleRate = device.number("sampleRate", 0.0, AudioScene::maxSampleRate, spec.sampleRate);
    // The range of number() includes its ends, so a rate of 0 needs a test of its own.
    if (spec.sampleRate == 0.0) fail(device.place("sampleRate"), "expected a rate above 0");
    spec.bufferFrameSize = std::uint32_t(device.integer("bufferFrameSize", 1, AudioScene::maxBufferFrameSize, spec.bufferFrameSize));
    spec.volumeControl = volumeControlNamed(device.text("volumeControl", "main"), device.place("volumeControl"));
    spec.volume = float(device.number("volume", 0.0, 1.0, spec.volume));
    spec.hasMute = device.flag("hasMute", spec.hasMute);
    spec.muted = device.flag("muted", spec.muted);
    if (device.find("wav")) scene.wavOutput = pathFrom(device, "wav", base);
    return scene;
}

ProcessSpec processFrom(const SceneObject& process) {
    ProcessSpec spec;
    spec.pid = pidFrom(process, "pid");
    spec.bundleID = process.text("bundleID", "");
    // Read only when present, so that responsiblePID stays unset and does not become process 0.
    if (process.find("responsiblePID")) spec.responsiblePID = pidFrom(process, "responsiblePID");
    spec.outputDeviceUID = process.text("output", "");
    spec.playing = process.flag("playing", false);
    // Parsed whether or not the process is playing: a malformed signal on a silent process still
    // rejects the scene.
    if (json* signal = process.find("signal")) spec.signal = signalFrom(SceneObject(*signal, process.place("signal")));
    return spec;
}

std::optional<ApplicationIcon> iconFrom(const SceneObject& object) {
    if (auto icon = object.optionalText("icon")) return ApplicationIcon{*icon};
    return std::nullopt;
}

// An information dictionary: any JSON object, kept as it stands.
json infoFrom(const SceneObject& app, const char* key) {
    json* info = app.find(key);
    if (!info) return json::object();
    if (!info->is_object()) fail(app.place(key), "expected an object");
    // Leaves null behind in the document, so a key can be taken only once; a second read would
    // fail as "expected an object".
    return std::move(*info);
}

AggregateDeviceDescription aggregateFrom(const SceneObject& aggregate) {
    AggregateDeviceDescription description;
    description.name = aggregate.text("name", "");
    description.uid = aggregate.text("uid");
    description.isPrivate = aggregate.flag("private", false);
    aggregate.forEach("subDevices", [&](const json& uid, const std::string& where) {
        // Sub-devices are listed as bare UIDs and get no drift compensation. Taps have no key in a
        // scene, so the description keeps its empty list.
        description.subDevices.push_back({textOf(uid, where), false});
    });
    description.mainSubDevice = aggregate.text("mainSubDevice", "");
    return description;
}

// Calls `read(object)` for every element of the array under `key`, each an object.
template <typename Read>
void forEachObject(const SceneObject& document, const char* key, Read read) {
    document.forEach(key, [&](json& element, const std::string& where) { read(SceneObject(element, where)); });
}

AudioScene sceneFrom(json& root, const std::filesystem::path& base) {
    // Checked ahead of SceneObject, whose own message would be a bare "expected an object", since
    // the root has no place to name. Keys that no reader asks for are ignored, so a misspelled
    // optional key just yields its default.
    if (!root.is_object()) fail("", "a scene is a JSON object");
    const SceneObject document(root, "");
    AudioScene scene;
    forEachObject(document, "devices", [&](const SceneObject& device) { scene.devices.push_back(deviceFrom(device, base)); });
    scene.defaultOutput = document.optionalText("defaultOutput");
    scene.defaultSystemOutput = document.optionalText("defaultSystemOutput");
    forEachObject(document, "processes", [&](const SceneObject& process) { scene.processes.push_back(processFrom(process)); });
    forEachObject(document, "runningApplications", [&](const SceneObject& app) {
        // The braces fill the fields by position, so this order must follow the struct's. They are
        // also evaluated left to right: with several bad fields, the first one here is reported.
        scene.runningApplications.push_back({pidFrom(app, "pid"), app.text("bundleID"), app.optionalText("name"),
                                             iconFrom(app), app.optionalText("bundlePath")});
    });
    forEachObject(document, "installedApplications", [&](const SceneObject& app) {
        scene.installedApplications.push_back({app.text("bundleID"), app.text("bundlePath"), infoFrom(app, "info"),
                                               infoFrom(app, "localizedInfo"), iconFrom(app)});
    });
    scene.capturePermission = document.flag("capturePermission", true);
    if (document.find("plugInFolder")) scene.plugInFolder = pathFrom(document, "plugInFolder", base);
    forEachObject(document, "aggregates", [&](const SceneObject& aggregate) { scene.aggregates.push_back(aggregateFrom(aggregate)); });
    return scene;
}

// The library's own document builder (the one json::parse uses), stopped at the first array or
// object nested deeper than the limit, before any deeper level is built. Its callback parser, the
// library's way to watch the depth, looks through the whole enclosing container at the end of every
// object: quadratic in the objects of one array.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    // Hides the base method, which is not virtual. It works because sax_parse is a template on the
    // builder's type and calls these methods directly.
    bool start_object(std::size_t size) {
        enter();
        return json_sax_dom_parser::start_object(size);
    }
    bool start_array(std::size_t size) {
        enter();
        return json_sax_dom_parser::start_array(size);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    void enter() {
        // Counts open containers, the root being level 1: {"devices":[{}]} reaches 3. Each end
        // lowers the count again, so a long array of siblings does not add up, and exactly
        // maxDepth levels are still accepted.
        if (++depth_ > AudioScene::maxDepth) {
            fail("", "nested deeper than " + std::to_string(AudioScene::maxDepth) + " levels");
        }
    }

    int depth_ = 0;
};

json parseBounded(std::string_view text) {
    json root;
    BoundedBuilder builder(root);
    // The pointer must have the type BoundedBuilder; passed as its base class, it would skip the
    // depth check. The result can be ignored because the builder, by default, throws on malformed
    // text and parse() catches that.
    json::sax_parse(text, &builder);
    return root;
}

}  // namespace

std::optional<AudioScene> AudioScene::parse(std::string_view text, const std::filesystem::path& baseFolder,
                                            std::string& error) {
    try {
        // `root` is a named local because the SceneObjects refer into it, and it has to last until
        // sceneFrom returns. The scene keeps nothing that points into it.
        json root = parseBounded(text);
        return sceneFrom(root, baseFolder);
    } catch (const SceneFault& fault) {
        error = fault.message;
    } catch (const json::exception& fault) {
        error = fault.what();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> AudioScene::startupFile() {
    const char* named = std::getenv(sceneEnvironmentVariable);
    // A variable set to the empty text counts as unset.
    if (!named || !*named) return std::nullopt;
    return std::filesystem::path(named);
}

std::optional<AudioScene> AudioScene::startup(std::string& error) {
    const auto file = startupFile();
    // A named file that fails to load is an error and does not fall back to the built-in document.
    // That document has an empty base folder, so relative paths in it stay relative to the working
    // directory.
    return file ? load(*file, error) : parse(defaultDocument(), {}, error);
}

std::optional<AudioScene> AudioScene::load(const std::filesystem::path& path, std::string& error) {
    std::string why;
    const auto text = readRegularFile(path, maxDocumentBytes, why);
    if (!text) {
        error = "cannot read the scene " + path.string() + ": " + why;
        return std::nullopt;
    }
    auto scene = parse(*text, path.parent_path(), error);
    // Puts the file before the field, as in "/scenes/a.json: devices[1].uid: missing".
    if (!scene) error = path.string() + ": " + error;
    return scene;
}

bool AudioScene::apply(AudioSystem& audio, Workspace& workspace) const {
    bool complete = true;
    // Devices go in first because the aggregates below name their sub-devices by UID.
    for (const auto& device : devices) audio.addDevice(device.spec);
    if (defaultOutput) audio.setDefaultOutput(*defaultOutput);
    if (defaultSystemOutput) audio.setDefaultSystemOutput(*defaultSystemOutput);
    for (const auto& process : processes) audio.addProcess(process);
    for (const auto& aggregate : aggregates) {
        AudioObjectID id = unknownObject;
        // The call stands left of && so that it runs even after a failure. If the second of three
        // aggregates is refused, the third is still created and the result is false; the other way
        // round, the third would be skipped.
        complete = audio.createAggregateDevice(aggregate, &id) == status::ok && complete;
    }
    for (const auto& app : runningApplications) workspace.addRunningApplication(app);
    for (const auto& app : installedApplications) workspace.addInstalledApplication(app);
    audio.setCapturePermission(capturePermission);
    // A second pass, so WAV outputs start once the rest of the scene is in place. Again the call
    // comes before &&, so one failed file does not keep the others from starting; nothing already
    // applied is undone.
    for (const auto& device : devices) {
        if (device.wavOutput) complete = audio.startWavOutput(device.spec.uid, *device.wavOutput) && complete;
    }
    return complete;
}

}  // namespace harlune::platform
