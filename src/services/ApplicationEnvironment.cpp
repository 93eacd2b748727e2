#include "services/ApplicationEnvironment.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/foundation/StandardDirectories.h"
#include "platform/foundation/Uuid.h"

namespace harlune {

namespace {
constexpr const char* installIdentifierKey = "org.fenwold.harlune.installIdentifier";
}

std::filesystem::path applicationFolderPath() {
    const auto data = platform::userDataDirectory();
    return (data ? *data : platform::privateTemporaryDirectory()) / "Harlune";
}

std::filesystem::path applicationSupportDirectory() {
    const auto folder = applicationFolderPath();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path makeDiagnosticsDirectory() {
    const auto folder = applicationSupportDirectory() / "Diagnostics";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

const std::filesystem::path& diagnosticsDirectory() {
    static const std::filesystem::path folder = makeDiagnosticsDirectory();  // thread-safe once
    return folder;
}

std::string installIdentifier(platform::UserDefaults& defaults) {
    if (auto stored = defaults.string(installIdentifierKey); stored && platform::Uuid::parse(*stored)) {
        return *stored;
    }
    auto fresh = platform::Uuid::random().string();
    defaults.set(installIdentifierKey, fresh);
    return fresh;
}

std::string appVersion() {
    return platform::BundleInfo::main()->string("CFBundleShortVersionString").value_or("0.0.0");
}

std::string appBuild() { return platform::BundleInfo::main()->string("CFBundleVersion").value_or("0"); }

}  // namespace harlune
