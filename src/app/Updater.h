#pragma once

namespace harlune::app {

// The software updater the status menu asks to check for updates; it reports the result in its
// own windows.
class Updater {
public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
};

}  // namespace harlune::app
