#include "mixer/AudioDriverInstallError.h"

#include <utility>

namespace harlune {

AudioDriverInstallError::AudioDriverInstallError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

AudioDriverInstallError AudioDriverInstallError::scriptFailed(std::string message) {
    return {Kind::scriptFailed, std::move(message)};
}

AudioDriverInstallError AudioDriverInstallError::cancelled() {
    return {Kind::cancelled, "The installation was cancelled."};
}

AudioDriverInstallError AudioDriverInstallError::noBundledDriver() {
    return {Kind::noBundledDriver, "This copy of Harlune does not include the audio driver."};
}

}  // namespace harlune
