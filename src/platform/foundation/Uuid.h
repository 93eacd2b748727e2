#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlune::platform {

// A 128-bit universally unique identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) identifier.
    static Uuid random();
    // Accepts only the canonical hyphenated form 8-4-4-4-12 of hexadecimal digits, either case.
    static std::optional<Uuid> parse(std::string_view text);
    // The canonical hyphenated form with upper-case letters.
    std::string string() const;

    bool operator==(const Uuid&) const = default;
};

}  // namespace harlune::platform
