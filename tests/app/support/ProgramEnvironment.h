#pragma once

#include <sys/stat.h>

#include <filesystem>

#include <QProcessEnvironment>

#include "platform/foundation/TemporaryFolder.h"

namespace harlune::app::testsupport {

// The environment the real program is started in by the shell's tests: the user's folders (data,
// settings, cache, runtime) private to the test, the built-in scene.
class ProgramEnvironment {
public:
    ProgramEnvironment() {
        std::filesystem::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);  // as the desktop makes it; the program trusts nothing else
        environment.insert("XDG_DATA_HOME", QString::fromStdString(data().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(settings().parent_path().string()));
        environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache().string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime().string()));
        environment.remove("HARLUNE_SCENE");
    }

    std::filesystem::path data() const { return folder.path() / "data"; }
    std::filesystem::path runtime() const { return folder.path() / "runtime"; }
    std::filesystem::path cache() const { return folder.path() / "cache"; }
    // The folder of the settings file, which holds the single-instance lock.
    std::filesystem::path settings() const { return folder.path() / "config/harlune"; }
    std::filesystem::path diagnosticsLog() const { return data() / "Harlune/Diagnostics/harlune.log"; }

    harlune::testsupport::TemporaryFolder folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

}  // namespace harlune::app::testsupport
