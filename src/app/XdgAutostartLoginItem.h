#pragma once

#include <filesystem>
#include <string>

#include "app/LoginItemService.h"

namespace harlune::app {

// Launch at Login as the desktop's autostart entry: a desktop-entry file in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts the program at login.
// Registered while the file exists and is not marked hidden. Nothing here awaits approval.
//
// The entry is read only when it is a regular file of at most maxEntryBytes; anything else there
// (a folder, a named pipe, a link to a device) counts as not registered, said once on the console,
// and registering replaces it (a link itself, never its target).
class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* fileName = "org.fenwold.harlune.desktop";
    static constexpr std::size_t maxEntryBytes = 64 << 10;

    // `entry`: the autostart file; `program`: the path the entry starts.
    XdgAutostartLoginItem(std::filesystem::path entry, std::filesystem::path program);
    // The user's autostart folder and the running program.
    static XdgAutostartLoginItem live();

    Status status() const override;
    // Writes the entry atomically (a temporary file renamed over it); a failure leaves the old one.
    void registerItem() override;
    void unregisterItem() override;
    void openLoginItemsSettings() override {}  // nothing to approve

    // The entry's text. Throws LoginItemError for a program path that an entry cannot hold or that
    // desktops refuse to start (a control character, '%' or '\\').
    static std::string entryText(const std::filesystem::path& program);

private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
    mutable std::string lastRefusal_;  // why the entry was last not read, once said
};

}  // namespace harlune::app
