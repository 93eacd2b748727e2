#pragma once

#include <string_view>

namespace harlune::ui::testsupport {

// The test binary's second role, another X client for the panel's tests on a real X server: it
// shows a window of its own and takes the focus, writes "active" (or "not active") on its standard
// output, and keeps the window until its standard input closes.
inline constexpr std::string_view ownWindowClientArgument = "--activate-own-window";

int runOwnWindowClient();

}  // namespace harlune::ui::testsupport
