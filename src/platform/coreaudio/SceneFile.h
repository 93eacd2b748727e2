#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/coreaudio/AudioScene.h"

namespace harlune::platform {

// The scene file while the program runs, asked again at every tap for its capture permission. It
// is read again only when it changed since it was last read (another file at its path, or another
// size, modification or change time), so that asking of an unchanged file costs one stat. Why it
// cannot be read as a scene is said once for each distinct fault until it is read whole again.
// Any thread.
class SceneFile {
public:
    using Read = std::function<std::optional<AudioScene>(const std::filesystem::path& path, std::string& error)>;
    // Hears why the file cannot be read as a scene, as `read` says it (naming the file).
    using Unreadable = std::function<void(const std::string& error)>;

    explicit SceneFile(std::filesystem::path path, Unreadable unreadable = {}, Read read = AudioScene::load);

    // The scene the file holds now; none while it cannot be read as one.
    std::shared_ptr<const AudioScene> current();

private:
    struct Identity {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::intmax_t size = 0;
        std::int64_t modified = 0;  // nanoseconds since the epoch
        std::int64_t changed = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identityOf(const std::filesystem::path& path);

    const std::filesystem::path path_;
    const Unreadable unreadable_;
    const Read read_;
    std::mutex mutex_;
    std::optional<Identity> readIdentity_;  // none: not read, or not there when last read
    std::shared_ptr<const AudioScene> scene_;
    std::set<std::string> said_;
};

}  // namespace harlune::platform
