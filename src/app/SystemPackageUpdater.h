#pragma once

#include "app/Updater.h"

namespace harlune::app {

// The updater of a program installed from the system's packages: there is nothing to fetch, so a
// check says where updates come from.
class SystemPackageUpdater final : public Updater {
public:
    void checkForUpdates() override;
};

}  // namespace harlune::app
