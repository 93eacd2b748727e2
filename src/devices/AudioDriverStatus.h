#pragma once

#include <string>

namespace harlune {

// Whether the HAL driver that publishes the virtual output device is installed and current.
// Only the versions of the cases that carry them are set; the factories keep it that way.
struct AudioDriverStatus {
    enum class Kind {
        outdated,      // installed older than the copy in the resources: both versions
        installed,     // installed and not older: the installed version
        notInstalled,  // the resources hold a versioned copy, no readable installed one exists
        unavailable,   // no readable copy in the resources; also the initial value
    };

    Kind kind = Kind::unavailable;
    std::string installedVersion;
    std::string bundledVersion;

    static AudioDriverStatus outdated(std::string installed, std::string bundled) {
        return {Kind::outdated, std::move(installed), std::move(bundled)};
    }
    static AudioDriverStatus installed(std::string version) { return {Kind::installed, std::move(version), {}}; }
    static AudioDriverStatus notInstalled() { return {Kind::notInstalled, {}, {}}; }
    static AudioDriverStatus unavailable() { return {}; }

    bool operator==(const AudioDriverStatus&) const = default;
};

}  // namespace harlune
