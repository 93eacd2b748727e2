#pragma once

#include <string_view>

namespace harlune {

// Stops the program with a message on standard error. Used where the engine cannot go on, such as a
// shared cell that could not be allocated.
[[noreturn]] void fatalError(std::string_view message) noexcept;

}  // namespace harlune
