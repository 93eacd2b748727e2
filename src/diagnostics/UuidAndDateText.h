#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/WallClock.h"

// The two text forms diagnostics events travel in. Kept in this one place so that they can move to
// the platform's shared helpers without touching any other file.
namespace harlune {

// A new random UUID in canonical text form, upper-case hexadecimal (8-4-4-4-12).
std::string makeUuidText();
// The canonical upper-case form of a UUID written in canonical form in either case; none otherwise.
std::optional<std::string> canonicalUuidText(std::string_view text);

// ISO 8601 in UTC with whole seconds ("2026-03-01T09:15:27Z"); the fraction is dropped.
std::string iso8601Text(platform::WallTime time);
// Reads exactly the form iso8601Text writes.
std::optional<platform::WallTime> parseIso8601(std::string_view text);

}  // namespace harlune
