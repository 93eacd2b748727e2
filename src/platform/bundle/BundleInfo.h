#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace harlune::platform {

// The information property list of an application and its resources folder. The text entries of
// "<resources>/Info.plist" are read once, when the BundleInfo is made; a missing or unreadable
// Info.plist (also one beyond the property-list limits) gives a bundle without entries. Immutable, so safe to share between threads.
class BundleInfo {
public:
    explicit BundleInfo(std::filesystem::path resourcesDirectory);

    // The running program's bundle: its resources folder is "../share/harlune" next to the folder
    // of the executable, in the build tree (build/bin) and when installed (prefix/bin).
    static std::shared_ptr<const BundleInfo> main();
    // Replaces what main() returns for the rest of the process (tests use it); nullptr restores
    // the running program's own bundle.
    static void replaceMain(std::shared_ptr<const BundleInfo> bundle);

    // The entry under `key`; none when missing or not text.
    std::optional<std::string> string(const std::string& key) const;
    // "CFBundleIdentifier".
    std::optional<std::string> bundleIdentifier() const;
    const std::filesystem::path& resourcesDirectory() const { return resourcesDirectory_; }

private:
    std::filesystem::path resourcesDirectory_;
    std::map<std::string, std::string> strings_;
};

}  // namespace harlune::platform
