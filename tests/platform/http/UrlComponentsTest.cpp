#include <gtest/gtest.h>

#include "platform/http/UrlComponents.h"

using harlune::platform::UrlComponents;

TEST(UrlComponents, SplitsEveryPartAndTellsEmptyFromAbsent) {
    EXPECT_EQ(UrlComponents::parse("https://user:secret@example.org:8443/v1/events?key=1#top"),
              (UrlComponents{.scheme = "https",
                             .user = "user",
                             .password = "secret",
                             .host = "example.org",
                             .port = 8443,
                             .path = "/v1/events",
                             .query = "key=1",
                             .fragment = "top"}));
    EXPECT_EQ(UrlComponents::parse("https://example.org"),
              (UrlComponents{.scheme = "https", .user = {}, .password = {}, .host = "example.org", .port = {},
                             .path = "", .query = {}, .fragment = {}}));
    EXPECT_EQ(UrlComponents::parse("https://@example.org/?#"),
              (UrlComponents{.scheme = "https", .user = "", .password = {}, .host = "example.org", .port = {},
                             .path = "/", .query = "", .fragment = ""}));
    EXPECT_EQ(UrlComponents::parse("https://[::1]:443/"),
              (UrlComponents{.scheme = "https", .user = {}, .password = {}, .host = "[::1]", .port = 443,
                             .path = "/", .query = {}, .fragment = {}}));
    EXPECT_EQ(UrlComponents::parse("mailto:someone@example.org"),
              (UrlComponents{.scheme = "mailto", .user = {}, .password = {}, .host = {}, .port = {},
                             .path = "someone@example.org", .query = {}, .fragment = {}}));
    // The host is what follows the last "@", and a query may hold what looks like an authority.
    EXPECT_EQ(UrlComponents::parse("https://a@b@example.org/")->host, "example.org");
    EXPECT_EQ(UrlComponents::parse("https://example.org?@evil.example")->host, "example.org");
    EXPECT_EQ(UrlComponents::parse("https:///path")->host, "");
}

TEST(UrlComponents, RefusesTextThatIsNoUrl) {
    for (const char* text : {"", "example.org", "://example.org", "1https://example.org", "https://exa mple.org/",
                             "https://example.org/\x7f", "https://example.org/\x01", "https://exämple.org/",
                             "https://example.org/\"", "https://example.org\\@evil/", "https://example.org/%zz",
                             "https://example.org/%4", "https://example.org:-1/", "https://example.org:99999/",
                             "https://example.org:1:2/", "https://[::1/", "https://[::1]x/", "https://ex[a]mple.org/"}) {
        EXPECT_EQ(UrlComponents::parse(text), std::nullopt) << '"' << text << '"';
    }
}
