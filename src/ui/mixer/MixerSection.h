#pragma once

namespace harlune::ui {

// The two tabs of the panel's main content.
enum class MixerSection { apps, outputs };

}  // namespace harlune::ui
