#pragma once

#include <cstddef>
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
// system resolved it then; what is read in it is read through the folder judged, and no link below
// it is followed. Copies share what was said; any thread.
class PlugInFolder {
public:
    // Hears why the folder, or an entry below it, is refused, once for each reason.
    using Refused = std::function<void(const std::string& why)>;

    PlugInFolder() = default;
    // `refused` hears of the folder, `refusedBelow` of an entry below it (readFile).
    PlugInFolder(std::filesystem::path named, Refused refused = {}, Refused refusedBelow = {});

    const std::filesystem::path& named() const { return named_; }
    // The folder as the system resolves it now, and why others could change it; a reason not
    // heard before is passed on. No folder is named: judged as not there, refused without a word.
    FolderTrust judge() const;
    // The folder to read from now; none when it is refused (or none is named).
    std::optional<std::filesystem::path> trusted() const;
    // The regular file at `relative` in the folder judged now, read through it (readFileBelow);
    // none when the folder or an entry on the way down is refused (a reason not heard before is
    // passed on), or the file is not there or no regular file of at most `limit` bytes.
    std::optional<std::string> readFile(const std::filesystem::path& relative, std::size_t limit) const;

    // The same folder: this one or a copy of it.
    bool operator==(const PlugInFolder& other) const { return said_ == other.said_ && named_ == other.named_; }

private:
    struct Said;
    std::filesystem::path named_;
    std::shared_ptr<Said> said_;
};

}  // namespace harlune::platform
