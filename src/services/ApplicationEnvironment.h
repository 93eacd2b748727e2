#pragma once

#include <filesystem>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace harlune {

// The application folder "Harlune" in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), created with its parents on every call (errors ignored). Without a data folder
// it lies in a temporary folder private to this user, never at a path other users can predict.
std::filesystem::path applicationSupportDirectory();
// Where the application folder lies, without creating it.
std::filesystem::path applicationFolderPath();
// "Diagnostics" in the application folder: computed and created on first use, then kept for the
// life of the process even if the folder is deleted later.
const std::filesystem::path& diagnosticsDirectory();

// The random identifier of this installation, kept under "org.fenwold.harlune.installIdentifier".
// A stored canonical UUID (either case) is returned exactly as stored; anything else is replaced
// by a new upper-case UUID, which is stored and returned.
std::string installIdentifier(platform::UserDefaults& defaults);

// The main bundle's "CFBundleShortVersionString" (else "0.0.0") and "CFBundleVersion" (else "0"),
// read afresh at every call.
std::string appVersion();
std::string appBuild();

}  // namespace harlune
