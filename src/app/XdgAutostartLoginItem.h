#pragma once

#include <filesystem>
#include <string>

#include "app/LoginItemService.h"

namespace harlune::app {

// Launch at Login as the desktop's autostart entry: a desktop-entry file in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts the program at login.
// Registered while the file exists and is not marked hidden. Nothing here awaits approval.
class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* fileName = "org.fenwold.harlune.desktop";

    // `entry`: the autostart file; `program`: the path the entry starts.
    XdgAutostartLoginItem(std::filesystem::path entry, std::filesystem::path program);
    // The user's autostart folder and the running program.
    static XdgAutostartLoginItem live();

    Status status() const override;
    // Writes the entry atomically (a temporary file renamed over it); a failure leaves the old one.
    void registerItem() override;
    void unregisterItem() override;
    void openLoginItemsSettings() override {}  // nothing to approve

    // The entry's text. Throws LoginItemError for a program path that an entry cannot hold.
    static std::string entryText(const std::filesystem::path& program);

private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
};

}  // namespace harlune::app
