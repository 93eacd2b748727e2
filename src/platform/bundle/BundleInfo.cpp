/*
 * Reads the text entries of an application's Info.plist into a map and keeps one shared bundle for
 * the running program. The constructor does all the file reading; later lookups touch only the
 * map. main() makes the shared bundle on first use, and a mutex guards the pointer against a
 * concurrent replaceMain().
 */
#include "platform/bundle/BundleInfo.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/foundation/PropertyList.h"

namespace harlune::platform {

namespace {

std::map<std::string, std::string> readStrings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::map<std::string, std::string> strings;
    // A missing file does not trip bad(): a failed open sets failbit alone, so the parser gets
    // empty text.
    const auto root = in.bad() ? nullptr : parsePropertyList(bytes, PropertyListFormat::xml);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return strings;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &value);
        // libplist marks the end of the dictionary with a null value; there is no key to free
        // then.
        if (value == nullptr) break;
        if (plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            strings.emplace(key, std::string(text, length));
        }
        std::free(key);  // libplist hands out malloc'ed keys
    }
    std::free(iter);
    return strings;
}

std::filesystem::path ownResourcesDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two parent_path() steps drop the file name and its folder: /opt/x/bin/tool gives
    // /opt/x/share/harlune.
    return executable.parent_path().parent_path() / "share" / "harlune";
}

std::mutex mainMutex;
std::shared_ptr<const BundleInfo> mainBundle;  // guarded by mainMutex

}  // namespace

// strings_ is read from resourcesDirectory_, not from the moved-from parameter, so
// resourcesDirectory_ must stay declared first.
BundleInfo::BundleInfo(std::filesystem::path resourcesDirectory)
    : resourcesDirectory_(std::move(resourcesDirectory)), strings_(readStrings(resourcesDirectory_ / "Info.plist")) {}

std::shared_ptr<const BundleInfo> BundleInfo::main() {
    const std::lock_guard lock(mainMutex);
    if (!mainBundle) mainBundle = std::make_shared<const BundleInfo>(ownResourcesDirectory());
    return mainBundle;
}

void BundleInfo::replaceMain(std::shared_ptr<const BundleInfo> bundle) {
    const std::lock_guard lock(mainMutex);
    // Callers that already hold the earlier bundle keep it alive through their own pointer. After
    // a nullptr, the next main() reads Info.plist again.
    mainBundle = std::move(bundle);
}

std::optional<std::string> BundleInfo::string(const std::string& key) const {
    const auto found = strings_.find(key);
    if (found == strings_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> BundleInfo::bundleIdentifier() const { return string("CFBundleIdentifier"); }

}  // namespace harlune::platform
