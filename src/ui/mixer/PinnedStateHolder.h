#pragma once

#include "platform/dispatch/Published.h"

namespace harlune::ui {

// The panel's pinned flag: the window controller writes it, the mixer view's pin button shows it.
// While pinned, a click outside does not close the panel.
class PinnedStateHolder {
public:
    platform::Published<bool> pinned{false};
};

}  // namespace harlune::ui
