#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace harlune::platform {

// Stored documents and scenes are decoded strictly: nlohmann's get<>() converts between booleans and
// numbers and truncates fractions, so every reader checks the type first.

// An integral JSON number as a 64-bit integer: 3 and 3.0 are 3; 2.7, true, "2", null and numbers
// outside the 64-bit range are none.
std::optional<std::int64_t> strictInteger(const nlohmann::json& value);

}  // namespace harlune::platform
