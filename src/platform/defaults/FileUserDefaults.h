#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace harlune::platform {

// Defaults of one domain kept in "<folder>/<domain>.plist", an XML property list whose root
// dictionary holds the values as data, string and true/false entries (entries of other types are
// kept in the file but not offered). The file is read once, when the store is made; each set and
// remove rewrites it atomically (a temporary file in the same folder, fsync, rename, fsync of the
// folder), so a crash at any moment leaves either the old or the new file.
//
// A file that cannot be read or parsed, or goes beyond the property-list limits (too large, too
// deep), is renamed to "<domain>.plist.unreadable" (or "...-2", "...-3" when that name is taken)
// and the store starts empty. When even that rename fails the store keeps its values in memory
// only, so the file is never silently overwritten. A value that would take the file beyond those
// limits is refused, so the store never writes a file it would put aside.
class FileUserDefaults final : public UserDefaults {
public:
    // `domain` names the file: letters, digits, '.', '-' and '_' only, not starting with '.'.
    FileUserDefaults(const std::string& domain, std::filesystem::path folder);
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    // $XDG_CONFIG_HOME/harlune, else ~/.config/harlune.
    static std::filesystem::path standardFolder();
    // Why no file can be made in `folder` (made first, with its parents, as a write would), in
    // the system's words; none when one can.
    static std::optional<std::string> whyNotWritable(const std::filesystem::path& folder);

    const std::filesystem::path& file() const { return file_; }

private:
    std::optional<DefaultsValue> fetch(const std::string& key) const override;
    bool store(const std::string& key, DefaultsValue value) override;
    void erase(const std::string& key) override;
    void load();
    void keepUnreadableFileAside();
    std::optional<std::string> document() const;
    void write(const std::string& document);

    const std::filesystem::path folder_;
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    void* root_ = nullptr;  // plist_t dictionary, guarded by mutex_
    bool writable_ = true;
};

}  // namespace harlune::platform
