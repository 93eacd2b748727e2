#pragma once

#include <stdexcept>
#include <string>

namespace harlune::app {

// Why registering or unregistering the login item failed, in words the user can read.
class LoginItemError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// Whether the application starts when the user logs in. The application's is the desktop's
// autostart entry (XdgAutostartLoginItem); the shell's tests give their own.
class LoginItemService {
public:
    enum class Status { notRegistered, enabled, requiresApproval };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Where the user approves a login item that awaits approval.
    virtual void openLoginItemsSettings() = 0;
};

}  // namespace harlune::app
