/*
 * Makes the errors that installing and removing the driver end in. The constructor is private, so
 * a new error comes from one of the four factories, each of which fixes the kind; scriptFailed
 * alone takes its text from the caller, while the others carry a set sentence. Two errors are
 * equal when kind and text both match.
 */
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

AudioDriverInstallError AudioDriverInstallError::noAdministratorPrompt() {
    return {Kind::noAdministratorPrompt,
            "No administrator prompt could be shown: no authentication agent is running on this desktop. Start your "
            "desktop's authentication agent and try again, or let Harlune use sudo instead, where sudo asks you for "
            "no password: set harlune.privilegedRunner to \"sudo\" in its settings file, org.fenwold.harlune.plist."};
}

}  // namespace harlune
