/*
 * Records a bundle's folders and file digests in a text file inside it, and later compares the
 * tree with that record. measure() walks the tree into a manifest; seal() writes the text() of
 * one, and verify() parses the stored text, measures the tree again and compares the two. text()
 * and parse() must agree on the format, because verify() knows the sealed state only through them.
 * Most failures are an empty optional or false with a message in `error`, but for verify() an
 * empty result means success and a string lists the problems.
 */
#include "platform/security/BundleManifest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace harlune::platform {

namespace fs = std::filesystem;

namespace {

// text() and parse() share these keys. Each ends in its space, so what follows is the value as it
// stands, including any spaces in a path.
constexpr std::string_view identifierKey = "identifier ";
constexpr std::string_view teamKey = "team ";
constexpr std::string_view folderKey = "folder ";
constexpr std::string_view digestKey = "sha256 ";
constexpr std::size_t digestLength = 64;
// A manifest larger than this is not one the build wrote.
constexpr std::uintmax_t maxManifestBytes = 16 * 1024 * 1024;

// Also true for an empty text, so parse() checks the length before it asks.
bool isLowerHex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// The hex SHA-256 of the file's bytes; none when it cannot be read.
std::optional<std::string> sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<char> buffer(64 * 1024);
    // The last read usually comes up short and puts the stream in a failed state, but its bytes
    // are still hashed, by gcount(), before the condition is tested again. A file of 100,000 bytes
    // goes in as 65,536 and then 34,464.
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(in.gcount())) != 1) {
            return std::nullopt;
        }
    }
    // Reaching the end sets the eof and fail bits on every file; only the bad bit tells of a read
    // error, after which the digest would cover just part of the file.
    if (in.bad()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first, so 0x0F gives "0f", and the 32 bytes of SHA-256 give
    // the 64 digits that parse() requires.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace

// The set and the map iterate in sorted order, so equal manifests always give the same text,
// whatever order the folders were listed in. Values are written without escaping, so none may
// contain a line break; measure() and seal() refuse those.
std::string BundleManifest::text() const {
    std::string text = std::string(identifierKey) + identifier + "\n" + std::string(teamKey) + teamIdentifier + "\n";
    for (const auto& path : folders) text += std::string(folderKey) + path + "\n";
    for (const auto& [path, digest] : digests) text += std::string(digestKey) + digest + " " + path + "\n";
    return text;
}

std::optional<BundleManifest> BundleManifest::parse(const std::string& text, std::string& error) {
    BundleManifest manifest;
    std::istringstream lines(text);
    std::string line;
    bool hasIdentifier = false;
    bool hasTeam = false;
    while (std::getline(lines, line)) {
        const std::string_view entry = line;
        // A second identifier or team line fails its condition, matches no other key and ends in
        // the last branch as an error.
        if (entry.starts_with(identifierKey) && !hasIdentifier) {
            manifest.identifier = entry.substr(identifierKey.size());
            hasIdentifier = true;
        } else if (entry.starts_with(teamKey) && !hasTeam) {
            manifest.teamIdentifier = entry.substr(teamKey.size());
            hasTeam = true;
        } else if (entry.starts_with(folderKey)) {
            const auto path = entry.substr(folderKey.size());
            // The insertion reports false for a path already listed, so a duplicate is an error
            // instead of being dropped.
            if (path.empty() || !manifest.folders.emplace(path).second) {
                error = "the seal has a damaged folder entry";
                return std::nullopt;
            }
        } else if (entry.starts_with(digestKey)) {
            const auto rest = entry.substr(digestKey.size());
            const auto digest = rest.substr(0, digestLength);
            // The shortest valid rest has 66 characters: 64 digits, a space and a path of one
            // character. The size is tested first, which keeps the index 64 in range.
            if (rest.size() < digestLength + 2 || rest[digestLength] != ' ' || !isLowerHex(digest) ||
                !manifest.digests.emplace(rest.substr(digestLength + 1), digest).second) {
                error = "the seal has a damaged file entry";
                return std::nullopt;
            }
        } else {
            error = "the seal has an unknown or repeated line";
            return std::nullopt;
        }
    }
    // getline returns a last line without a newline like any other, so the text's own end is
    // checked: a seal cut off inside its last path would otherwise parse with a shortened name. An
    // empty text is refused here too.
    if (!hasIdentifier || !hasTeam || !text.ends_with('\n')) {
        error = "the seal is incomplete";
        return std::nullopt;
    }
    return manifest;
}

std::optional<BundleManifest> BundleManifest::measure(const fs::path& bundle, std::string identifier,
                                                      std::string teamIdentifier, std::string& error) {
    std::error_code failure;
    if (!fs::is_directory(fs::symlink_status(bundle, failure))) {
        error = "not a bundle folder";
        return std::nullopt;
    }
    BundleManifest manifest{std::move(identifier), std::move(teamIdentifier), {}, {}};
    fs::recursive_directory_iterator entries(bundle, failure);
    // A listing error ends the loop and is reported after it, so a partly walked tree never
    // becomes a manifest.
    for (; !failure && entries != fs::recursive_directory_iterator(); entries.increment(failure)) {
        const auto relative = entries->path().lexically_relative(bundle).generic_string();
        // This is the entry's own status, not that of a link's target, so a symbolic link counts
        // as neither folder nor file and is refused wherever it points.
        const auto status = entries->symlink_status(failure);
        if (failure) break;
        const bool folder = fs::is_directory(status);
        if (!folder && !fs::is_regular_file(status)) {
            error = "holds something other than files and folders: " + relative;
            return std::nullopt;
        }
        // The seal cannot contain its own digest, and skipping it lets a bundle be sealed again
        // over an older seal. The folder around it is listed like any other.
        if (relative == location) continue;
        // Such a name would be split over two lines in the text, and parse() would read the second
        // as an entry.
        if (relative.find_first_of("\n\r") != std::string::npos) {
            error = "holds a name with a line break";
            return std::nullopt;
        }
        if (folder) {
            manifest.folders.insert(relative);
            continue;
        }
        const auto digest = sha256(entries->path());
        if (!digest) {
            error = "cannot read " + relative;
            return std::nullopt;
        }
        manifest.digests.emplace(relative, *digest);
    }
    if (failure) {
        error = "cannot list the bundle: " + failure.message();
        return std::nullopt;
    }
    return manifest;
}

bool BundleManifest::seal(const fs::path& bundle, const std::string& identifier, const std::string& teamIdentifier,
                          std::string& error) {
    // Both values become lines of the seal, where a line break could add an entry. An empty team
    // is accepted.
    if (identifier.empty() || identifier.find_first_of("\n\r") != std::string::npos ||
        teamIdentifier.find_first_of("\n\r") != std::string::npos) {
        error = "the identifier and the team must be single lines, and the identifier not empty";
        return false;
    }
    const auto manifest = measure(bundle, identifier, teamIdentifier, error);
    if (!manifest) return false;
    std::ofstream out(bundle / location, std::ios::binary | std::ios::trunc);
    out << manifest->text();
    // Closing writes out what is still buffered, so an error that appears only then, such as a
    // full disk, is caught by the test below.
    out.close();
    if (!out) {
        error = "cannot write " + std::string(location);
        return false;
    }
    return true;
}

std::optional<std::string> BundleManifest::verify(const fs::path& bundle, const CodeRequirement& requirement) {
    std::string error;
    const auto file = bundle / location;
    std::error_code failure;
    if (!fs::is_regular_file(fs::symlink_status(file, failure))) {
        return "not sealed: " + std::string(location) + " is missing";
    }
    const auto size = fs::file_size(file, failure);
    std::ifstream in(file, std::ios::binary);
    if (failure || size > maxManifestBytes || !in) return "cannot read the seal";
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto sealed = parse(text, error);
    if (!sealed) return error;
    // The identifier and team are passed through from the seal, so this measures only the tree;
    // the two names are compared with the requirement below.
    const auto current = measure(bundle, sealed->identifier, sealed->teamIdentifier, error);
    if (!current) return error;

    std::string problems;
    const auto report = [&](const std::string& problem) { problems += (problems.empty() ? "" : "\n") + problem; };
    if (sealed->identifier != requirement.identifier) {
        report("identifier \"" + sealed->identifier + "\" does not satisfy the requirement");
    }
    if (sealed->teamIdentifier != requirement.teamIdentifier) {
        report("team \"" + sealed->teamIdentifier + "\" does not satisfy the requirement");
    }
    // Folders, and then files, are compared both ways: what the seal lists and the tree lacks,
    // then what the tree has gained. A file replaced by a folder of the same name is reported
    // twice, as "folder added" and "file missing".
    for (const auto& path : sealed->folders) {
        if (!current->folders.contains(path)) report("folder missing: " + path);
    }
    for (const auto& path : current->folders) {
        if (!sealed->folders.contains(path)) report("folder added: " + path);
    }
    for (const auto& [path, digest] : sealed->digests) {
        const auto found = current->digests.find(path);
        if (found == current->digests.end()) {
            report("file missing: " + path);
        } else if (found->second != digest) {
            report("file modified: " + path);
        }
    }
    for (const auto& [path, digest] : current->digests) {
        if (!sealed->digests.contains(path)) report("file added: " + path);
    }
    if (problems.empty()) return std::nullopt;
    return problems;
}

}  // namespace harlune::platform
