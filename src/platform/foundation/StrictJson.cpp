/*
 * Converts a JSON number to a signed 64-bit integer only if its value survives, testing nlohmann's
 * unsigned, signed and floating kinds in turn.
 */
#include "platform/foundation/StrictJson.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace harlune::platform {

std::optional<std::int64_t> strictInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {  // 3.0 is the integer 3; 2.7 is no integer at all
        const double number = value.get<double>();
        // The upper bound is exclusive: 2^63 is a double but exceeds INT64_MAX. NaN fails the
        // first comparison, infinity the range.
        if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63) return std::int64_t(number);
    }
    return std::nullopt;
}

}  // namespace harlune::platform
