#include "pipeline/CanonicalBundleID.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace harlune {

namespace {

// Tried in this order; several are listed in both letter cases because matching is exact.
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

// The first suffix whose removal leaves three parts or more, removed; none when no suffix may go.
std::optional<std::string_view> stripOneSuffix(std::string_view current) {
    for (auto suffix : helperSuffixes) {
        if (!current.ends_with(suffix)) continue;
        const auto candidate = current.substr(0, current.size() - suffix.size());
        if (nonEmptyPartCount(candidate) > 2) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::string canonicalBundleID(const std::string& bundleID) {
    std::string_view current = bundleID;
    while (auto stripped = stripOneSuffix(current)) current = *stripped;
    return std::string(current);
}

}  // namespace harlune
