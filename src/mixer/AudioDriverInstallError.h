#pragma once

#include <exception>
#include <string>

namespace harlune {

// Why installing or removing the driver failed, with the user-readable text that the shell shows
// (none for a cancellation) and the diagnostics log.
class AudioDriverInstallError final : public std::exception {
public:
    enum class Kind {
        scriptFailed,  // the message is the description
        cancelled,     // also for a cancelled removal
        noBundledDriver,
        // No administrator prompt could be shown on this desktop; the description, in plain
        // words of this program's own, says what the user can do.
        noAdministratorPrompt,
    };

    static AudioDriverInstallError scriptFailed(std::string message);
    static AudioDriverInstallError cancelled();
    static AudioDriverInstallError noBundledDriver();
    static AudioDriverInstallError noAdministratorPrompt();

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const AudioDriverInstallError& other) const {
        return kind_ == other.kind_ && description_ == other.description_;
    }

private:
    AudioDriverInstallError(Kind kind, std::string description);

    Kind kind_;
    std::string description_;
};

}  // namespace harlune
