#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/WallClock.h"

namespace harlune::platform {

// ISO 8601 dates in UTC with whole seconds, "2026-03-01T08:05:09Z", independent of the locale.
// Formatting drops any fraction of a second (rounding towards the past).
std::string formatIso8601(WallTime time);
// Accepts exactly the form formatIso8601 writes, with a real calendar date that WallTime holds.
std::optional<WallTime> parseIso8601(std::string_view text);

}  // namespace harlune::platform
