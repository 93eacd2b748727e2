/*
 * Keeps one domain's values as a libplist dictionary in memory and mirrors it to an XML file. The
 * constructor loads the file or starts from an empty dictionary; after that, reads are answered
 * from memory alone. A store or erase changes the dictionary, serialises the whole of it through
 * document() and hands the text to write(). One mutex covers each of these sequences, so the
 * dictionary and the file contents derived from it cannot interleave between threads.
 */
#include "platform/defaults/FileUserDefaults.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/StandardDirectories.h"

namespace harlune::platform {

namespace {

// The domain becomes a file name, so a path separator must not get through: "org.a-b" passes,
// while "a/b", "../a" and ".a" are refused.
bool isValidDomain(const std::string& domain) {
    if (domain.empty() || domain.front() == '.') return false;
    for (const char c : domain) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

FileUserDefaults::FileUserDefaults(const std::string& domain, std::filesystem::path folder)
    : folder_(std::move(folder)), file_(folder_ / (domain + ".plist")) {
    // file_ is already built here, but that only joins strings; the throw comes before load()
    // reads or renames anything on disk.
    if (!isValidDomain(domain)) throw std::invalid_argument("invalid defaults domain: " + domain);
    load();
}

FileUserDefaults::~FileUserDefaults() { plist_free(static_cast<plist_t>(root_)); }

std::filesystem::path FileUserDefaults::standardFolder() {
    const auto config = userConfigDirectory();
    return (config ? *config : privateTemporaryDirectory() / "config") / "harlune";
}

std::optional<std::string> FileUserDefaults::whyNotWritable(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
    // mkostemp writes the chosen name over the X's in this string, so unlink below removes the
    // very file that was made.
    std::string probe = (folder / ".probe.XXXXXX").string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    // A function-local static is initialised once even when threads race here, so callers share
    // one store, with one mutex and one dictionary for the file.
    static const auto standard =
        std::make_shared<FileUserDefaults>("org.fenwold.harlune", FileUserDefaults::standardFolder());
    return standard;
}

void FileUserDefaults::load() {
    // Whatever is at the path (a named pipe, a link to a device, a folder, a huge file) is read
    // without waiting and within the size limit, or not at all.
    std::string why;
    const auto bytes = readRegularFile(file_, PropertyListLimits::maxBytes, why);
    auto parsed = bytes ? parsePropertyList(*bytes, PropertyListFormat::xml) : nullptr;
    // A property list that parses but has, say, an array at its root is treated like an unreadable
    // file, since every later call needs a dictionary. release() passes ownership to root_, which
    // the destructor frees.
    if (parsed && plist_get_node_type(parsed.get()) == PLIST_DICT) {
        root_ = parsed.release();
        return;
    }
    root_ = plist_new_dict();
    std::error_code error;
    // A first run has no file and nothing to keep. If exists() itself fails, absence is not
    // proven, so the file counts as present and the rename is tried.
    const bool missing = !bytes && !std::filesystem::exists(file_, error) && !error;
    if (!missing) keepUnreadableFileAside();
}

void FileUserDefaults::keepUnreadableFileAside() {
    // Tries ".unreadable", then ".unreadable-2" up to ".unreadable-999". Only a taken name leads
    // to the next attempt; another error ends the loop, and the store then stays in memory only.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        auto aside = file_;
        aside += attempt == 1 ? ".unreadable" : ".unreadable-" + std::to_string(attempt);
        // RENAME_NOREPLACE: an earlier unreadable file kept aside is never replaced either.
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return;
        if (errno != EEXIST) break;
    }
    writable_ = false;
}

std::optional<DefaultsValue> FileUserDefaults::fetch(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const plist_t node = plist_dict_get_item(static_cast<plist_t>(root_), key.c_str());
    std::optional<DefaultsValue> result;
    uint64_t length = 0;
    // A missing key is mapped to PLIST_NONE and so ends in the default case with an empty result,
    // as does an entry of a type not offered.
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        result.emplace(std::in_place_type<bool>, flag != 0);
        break;
    }
    case PLIST_STRING: {
        const char* text = plist_get_string_ptr(node, &length);
        result.emplace(std::in_place_type<std::string>, text, length);
        break;
    }
    case PLIST_DATA: {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        result.emplace(std::in_place_type<DefaultsData>, bytes, bytes + length);
        break;
    }
    default:
        break;
    }
    return result;
}

bool FileUserDefaults::store(const std::string& key, DefaultsValue value) {
    // Visits the variant to build the matching node before the lock is taken. The dictionary owns
    // the node once it is set.
    const plist_t node = std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return plist_new_bool(v);
            else if constexpr (std::is_same_v<T, std::string>) return plist_new_string(v.c_str());
            else return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
        },
        value);
    const std::lock_guard lock(mutex_);
    const auto root = static_cast<plist_t>(root_);
    const plist_t replaced = plist_dict_get_item(root, key.c_str());
    // Setting an item frees the node it replaces, so the old value has to be copied first to be
    // available for the rollback.
    PropertyListPointer previous(replaced ? plist_copy(replaced) : nullptr);
    plist_dict_set_item(root, key.c_str(), node);
    const auto written = document();
    // The new contents would not be read back, so the dictionary returns to its former state: the
    // old value if there was one, else no entry. The file has not been touched yet.
    if (!written) {
        if (previous) {
            plist_dict_set_item(root, key.c_str(), previous.release());
        } else {
            plist_dict_remove_item(root, key.c_str());
        }
        return false;
    }
    write(*written);
    return true;
}

void FileUserDefaults::erase(const std::string& key) {
    const std::lock_guard lock(mutex_);
    // Removing an absent key returns early and does not rewrite the file.
    if (plist_dict_get_item(static_cast<plist_t>(root_), key.c_str()) == nullptr) return;
    plist_dict_remove_item(static_cast<plist_t>(root_), key.c_str());
    if (const auto written = document()) write(*written);
}

// The file's new contents, when the store would read them back: none beyond the property-list
// limits. Called with mutex_ held.
std::optional<std::string> FileUserDefaults::document() const {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root_), &xml, &length);
    if (xml == nullptr) return std::nullopt;
    // The buffer belongs to libplist, so it is copied and then released with the library's own
    // function before the size and depth check can return.
    std::string bytes(xml, length);
    plist_to_xml_free(xml);
    if (!isWithinPropertyListLimits(bytes)) return std::nullopt;
    return bytes;
}

// Called with mutex_ held, so writes reach the file in the order the values were set. A failed
// write leaves the previous file in place; the value stays set in memory for this run.
void FileUserDefaults::write(const std::string& document) {
    if (!writable_) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    std::string why;
    replaceFile(file_, document, why);
}

}  // namespace harlune::platform
