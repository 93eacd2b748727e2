/*
 * Answers where the application keeps its files, which random identifier marks this installation
 * and which version is running. Both folder functions build on applicationFolderPath() and pass
 * the result through created(). The identifier is kept in the defaults the caller hands in.
 */
#include "services/ApplicationEnvironment.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/StandardDirectories.h"
#include "platform/foundation/Uuid.h"

namespace harlune {

namespace {

constexpr const char* installIdentifierKey = "org.fenwold.harlune.installIdentifier";

// The folder, created with its parents (errors ignored).
std::filesystem::path created(std::filesystem::path folder) {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so a caller may receive a path to
    // a folder that does not exist.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace

std::filesystem::path applicationFolderPath() {
    const auto data = platform::userDataDirectory();
    return (data ? *data : platform::privateTemporaryDirectory()) / "Harlune";
}

std::filesystem::path applicationSupportDirectory() { return created(applicationFolderPath()); }

const std::filesystem::path& diagnosticsDirectory() {
    static const std::filesystem::path folder = created(applicationFolderPath() / "Diagnostics");  // thread-safe once
    return folder;
}

std::string installIdentifier(platform::UserDefaults& defaults) {
    if (auto stored = defaults.string(installIdentifierKey); stored && platform::Uuid::parse(*stored)) {
        return *stored;
    }
    auto fresh = platform::Uuid::random().string();
    // Stored before it is returned, so that the next call can find the same identifier.
    defaults.set(installIdentifierKey, fresh);
    return fresh;
}

std::string appVersion() {
    return platform::BundleInfo::main()->string("CFBundleShortVersionString").value_or("0.0.0");
}

std::string appBuild() { return platform::BundleInfo::main()->string("CFBundleVersion").value_or("0"); }

}  // namespace harlune
