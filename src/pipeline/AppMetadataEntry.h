#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/workspace/Workspace.h"

namespace harlune {

// One of the panel's own symbols ("bell.fill", "waveform", ...), which the user interface draws.
struct AppSymbolIcon {
    std::string symbolName{};
    std::string accessibilityDescription{};
    bool operator==(const AppSymbolIcon&) const = default;
};

// A row's icon as the engine carries it: a symbol name or the workspace's reference to an
// application's icon. The user interface turns either into an image.
using AppIcon = std::variant<AppSymbolIcon, platform::ApplicationIcon>;

// The name and icon a mixer row shows for an application.
struct AppMetadataEntry {
    std::string baseName{};
    std::optional<AppIcon> icon{};
    bool operator==(const AppMetadataEntry&) const = default;
};

}  // namespace harlune
