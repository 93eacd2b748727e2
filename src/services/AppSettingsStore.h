#pragma once

#include <functional>
#include <memory>

#include "platform/defaults/UserDefaults.h"
#include "services/AppSettingsRestoreOutcome.h"
#include "services/AppSettingsSnapshot.h"

namespace harlune {

// The application-wide settings, kept in memory and stored as one versioned JSON document under
// "org.fenwold.harlune.appSettings". The stored document is restored once, when the store is made.
// Every real change is written back at once and reported to `didChange`, except that nothing is
// written during a run whose stored document came from a newer program. Main thread only.
class AppSettingsStore {
public:
    static constexpr const char* defaultsKey = "org.fenwold.harlune.appSettings";

    explicit AppSettingsStore(std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard());

    // Observer of persisted changes; runs synchronously inside persist().
    std::function<void(const AppSettingsSnapshot&)> didChange;

    bool isRestoring() const { return isRestoring_; }
    AppSettingsRestoreOutcome lastRestoreOutcome() const { return lastRestoreOutcome_; }
    // The current values with the current schema version.
    AppSettingsSnapshot snapshot() const;

    // The three switches are assigned by their users, who then call persist() with whether the
    // value changed (or true, for a toggle).
    bool showAdvancedOutputs() const { return showAdvancedOutputs_; }
    void setShowAdvancedOutputs(bool value) { showAdvancedOutputs_ = value; }
    bool remoteLoggingEnabled() const { return remoteLoggingEnabled_; }
    void setRemoteLoggingEnabled(bool value) { remoteLoggingEnabled_ = value; }
    bool hasCompletedFirstRun() const { return hasCompletedFirstRun_; }
    void setHasCompletedFirstRun(bool value) { hasCompletedFirstRun_ = value; }

    // The saved UIDs persist themselves when the new value differs from the old one.
    const std::optional<std::string>& previousDefaultOutputUID() const { return previousDefaultOutputUID_; }
    void setPreviousDefaultOutputUID(std::optional<std::string> uid);
    const std::optional<std::string>& previousDefaultSystemOutputUID() const { return previousDefaultSystemOutputUID_; }
    void setPreviousDefaultSystemOutputUID(std::optional<std::string> uid);

    // The single write path: when `changed` and not restoring, stores the document (unless it came
    // from a newer program) and then calls didChange (even when nothing was stored).
    void persist(bool changed);

private:
    void restore();
    // Stores the document unless it came from a newer program; writes nothing if encoding fails.
    void save();
    // Assigns every value in field order, each followed by persist() with whether it changed.
    void apply(const AppSettingsSnapshot& snapshot);

    std::shared_ptr<platform::UserDefaults> defaults_;
    bool isRestoring_ = false;
    AppSettingsRestoreOutcome lastRestoreOutcome_;
    bool showAdvancedOutputs_ = false;
    bool remoteLoggingEnabled_ = false;
    bool hasCompletedFirstRun_ = false;
    std::optional<std::string> previousDefaultOutputUID_;
    std::optional<std::string> previousDefaultSystemOutputUID_;
};

}  // namespace harlune
