#include "pipeline/CanonicalBundleID.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace harlune {

namespace {

// Several are listed in both letter cases because matching is exact.
constexpr std::array<std::string_view, 18> helperSuffixes{
    ".Networking", ".networking", ".WebContent", ".renderer", ".Renderer", ".Graphics",
    ".Storage",    ".storage",    ".Helper",     ".helper",   ".plugin",   ".Plugin",
    ".WebKit",     ".sandbox",    ".GPU",        ".gpu",      ".XPC",      ".xpc",
};

// Parts between dots; the empty ones of leading, trailing or doubled dots do not count.
std::size_t nonEmptyPartCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto dot = std::min(text.find('.', start), text.size());
        if (dot > start) ++count;
        start = dot + 1;
    }
    return count;
}

// The helper suffix that ends `current`, removed when that leaves three parts or more; none
// otherwise. Every suffix is a dot and one part, so only the part after the last dot can match.
std::optional<std::string_view> stripOneSuffix(std::string_view current) {
    const auto dot = current.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    if (std::find(helperSuffixes.begin(), helperSuffixes.end(), current.substr(dot)) == helperSuffixes.end()) {
        return std::nullopt;
    }
    const auto candidate = current.substr(0, dot);
    if (nonEmptyPartCount(candidate) > 2) return candidate;
    return std::nullopt;
}

}  // namespace

std::string canonicalBundleID(const std::string& bundleID) {
    std::string_view current = bundleID;
    while (auto stripped = stripOneSuffix(current)) current = *stripped;
    return std::string(current);
}

}  // namespace harlune
