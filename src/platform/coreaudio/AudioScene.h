#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coreaudio/AudioObjects.h"
#include "platform/workspace/Workspace.h"

namespace harlune::platform {

class AudioSystem;

struct SceneDevice {
    DeviceSpec spec;
    std::optional<std::filesystem::path> wavOutput{};  // write what it plays to this file
    bool operator==(const SceneDevice&) const = default;
};

// The simulated world a run starts from: a JSON document (its format is described in the
// README) read into values, then applied to an audio system and a workspace.
struct AudioScene {
    std::vector<SceneDevice> devices{};
    std::optional<std::string> defaultOutput{};
    std::optional<std::string> defaultSystemOutput{};
    std::vector<ProcessSpec> processes{};
    std::vector<RunningApplication> runningApplications{};
    std::vector<InstalledApplication> installedApplications{};
    bool capturePermission = true;
    // Where the driver is looked for; not applied with the rest, since whoever runs the scene
    // judges first whether plug-ins may be loaded from there.
    std::optional<std::filesystem::path> plugInFolder{};
    // Aggregate devices left behind by an earlier run of the application.
    std::vector<AggregateDeviceDescription> aggregates{};
    bool operator==(const AudioScene&) const = default;

    // What a scene may hold: a document nested deeper than `maxDepth` arrays and objects is
    // refused before it is built, and so is a number outside its range.
    static constexpr int maxDepth = 256;
    static constexpr double maxSampleRate = 768000.0;       // Hz; also the highest tone
    static constexpr std::uint32_t maxBufferFrameSize = 65536;
    static constexpr std::uint32_t maxChannels = 64;       // over all streams of one direction
    static constexpr std::size_t maxStreams = 16;          // of one direction
    // The scene file: a regular file of at most this many bytes.
    static constexpr std::size_t maxDocumentBytes = 16 << 20;

    // Reads a scene document; relative file paths are taken from `baseFolder`. None, with `error`
    // naming the field at fault ("devices[1].sampleRate: ..."), when the text is not a valid scene.
    static std::optional<AudioScene> parse(std::string_view text, const std::filesystem::path& baseFolder,
                                           std::string& error);
    // The scene the application starts on: the file that $HARLUNE_SCENE names, else the embedded
    // default scene. None, with `error` naming the path and why, when the named file is not a
    // regular file of at most maxDocumentBytes or is not a scene.
    static std::optional<AudioScene> startup(std::string& error);
    // The file that $HARLUNE_SCENE names; none for the embedded default scene.
    static std::optional<std::filesystem::path> startupFile();
    // Reads the scene file at `path`; none, with `error` naming the path and why, as startup().
    static std::optional<AudioScene> load(const std::filesystem::path& path, std::string& error);
    static std::string_view defaultDocument();

    // Builds the world: the devices in order, the defaults, the processes, the leftover
    // aggregates, the applications and the permission, then the WAV outputs.
    // False when a leftover aggregate or a WAV output could not be made (the rest is applied).
    bool apply(AudioSystem& audio, Workspace& workspace) const;
};

inline constexpr const char* sceneEnvironmentVariable = "HARLUNE_SCENE";

}  // namespace harlune::platform
