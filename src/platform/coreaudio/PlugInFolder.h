#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FolderTrust.h"

namespace harlune::platform {

// The audio system's HAL plug-in folder as a scene or the installer names it. Whoever else could
// change it could load any driver into the audio system, or restart it at will; and a folder of
// the user's in a shared one (as /tmp, which cleaners empty) may be removed and made again by
// someone else at any time. So it is judged afresh at every use (judgeFolder), and used where the
// system resolved it then. Copies share what was said; any thread.
class PlugInFolder {
public:
    // Hears why the folder is refused, once for each reason.
    using Refused = std::function<void(const std::string& why)>;

    PlugInFolder() = default;
    PlugInFolder(std::filesystem::path named, Refused refused = {});

    const std::filesystem::path& named() const { return named_; }
    // The folder as the system resolves it now, and why others could change it; a reason not
    // heard before is passed on. No folder is named: judged as not there, refused without a word.
    FolderTrust judge() const;
    // The folder to read from now; none when it is refused (or none is named).
    std::optional<std::filesystem::path> trusted() const;

    // The same folder: this one or a copy of it.
    bool operator==(const PlugInFolder& other) const { return said_ == other.said_ && named_ == other.named_; }

private:
    struct Said;
    std::filesystem::path named_;
    std::shared_ptr<Said> said_;
};

}  // namespace harlune::platform
