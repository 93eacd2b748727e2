#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlune::platform {

// The parts of an absolute URL as RFC 3986 splits it: scheme ":" ["//" authority] path ["?" query]
// ["#" fragment], the authority being [user [":" password] "@"] host [":" port]. A part that is
// absent is none; one that is present but empty ("https://host?") is an empty text.
struct UrlComponents {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool operator==(const UrlComponents&) const = default;

    // None when the text is no URL: a character that a URL cannot hold as it stands (a space, a
    // control character, a non-ASCII byte, a quote, a backslash, a "%" without two hexadecimal
    // digits), no scheme, a port that is not decimal digits up to 65535, or a bracketed host that is
    // not closed.
    static std::optional<UrlComponents> parse(std::string_view text);
};

}  // namespace harlune::platform
