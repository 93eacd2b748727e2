#pragma once

#include <optional>
#include <string>

namespace harlune::app {

// Why no window could open here, checked before Qt tries (Qt aborts without a display): none when
// the windowing platform Qt will use can be reached, else what is missing, in a few words
// ("DISPLAY is not set", "display :3 cannot be opened"). A platform other than X11 or Wayland
// that the environment names (offscreen, for instance) is trusted as it is.
std::optional<std::string> missingDisplay();

}  // namespace harlune::app
