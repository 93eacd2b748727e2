/*
 * Splits an absolute URL into its parts without decoding or normalising them. The whole text is
 * first checked for characters a URL may hold; parse then cuts off fragment, query and scheme in
 * that order, and parseAuthority divides what follows "//" into user, password, host and port. The
 * helpers write straight into the result, which parse drops as soon as one of them returns false.
 */
#include "platform/http/UrlComponents.h"

#include <charconv>
#include <string_view>

namespace harlune::platform {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The unreserved and reserved characters of RFC 3986, and "%" (checked apart).
bool isUrlCharacter(char c) {
    if (isAsciiAlpha(c) || isAsciiDigit(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool holdsOnlyUrlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUrlCharacter(text[i])) return false;
        // The length is tested before the digits are touched: "%4" at the end of the text is
        // refused, "%41" passes.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAsciiAlpha(text.front())) return false;
    for (char c : text) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// An empty port is allowed by RFC 3986 and means the scheme's default.
bool parsePort(std::string_view text, UrlComponents& url) {
    if (text.empty()) return true;
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    unsigned value = 0;
    // An overflow of `value` comes back as an error, and the last test refuses what fits but is no
    // port, such as 65536. Leading zeros pass: "0080" is 80.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    url.port = std::uint16_t(value);
    return true;
}

bool parseAuthority(std::string_view authority, UrlComponents& url) {
    // The last "@" ends the user part, while the first ":" within it starts the password:
    // "u:p:q@h" gives user "u", password "p:q" and host "h".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        const auto colon = userInfo.find(':');
        url.user = std::string(userInfo.substr(0, colon));
        // "u@h" has no password, "u:@h" an empty one.
        if (colon != std::string_view::npos) url.password = std::string(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view portText;
    bool hasPort = false;
    // The colons of a bracketed address must not be taken for the port's: "[::1]:8080" gives host
    // "[::1]", brackets kept, and port 8080.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        // Split at the first colon, so "a:b:1" leaves "b:1" as the port, which parsePort refuses.
        host = authority.substr(0, colon);
        hasPort = true;
        portText = authority.substr(colon + 1);
    }
    // Apart from the enclosing pair no bracket may occur, so "a]b" is refused. An empty host
    // passes and is stored as empty text.
    const auto inner = host.starts_with('[') ? host.substr(1, host.size() - 2) : host;
    if (inner.find_first_of("[]") != std::string_view::npos) return false;
    url.host = std::string(host);
    return !hasPort || parsePort(portText, url);
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    if (!holdsOnlyUrlCharacters(text)) return std::nullopt;

    UrlComponents url;
    // The fragment goes first because it may hold a "?", then the query because it may hold ":" or
    // "/": "s:p?q#f?g" gives fragment "f?g", query "q" and path "p".
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        url.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return std::nullopt;
    url.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);

    // Without "//" the host stays none and the rest is path: "mailto:a@b" has path "a@b".
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        if (!parseAuthority(text.substr(0, slash), url)) return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    url.path = std::string(text);
    return url;
}

}  // namespace harlune::platform
