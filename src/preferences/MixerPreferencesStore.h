#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Executor.h"
#include "preferences/MixerPreferencesEnvelope.h"
#include "preferences/MixerPreferencesRestoreOutcome.h"

namespace harlune {

// Owns the mixer preferences document in memory: loads it once when made, saves an application's
// settings 0.2 s after its last change (or at once when asked), writes device settings, announces
// changes of the saved custom routes and removes everything on reset. Others read and change
// `envelope` directly and then call persist(). A document from a newer schema is never written
// until resetAll(). Main thread only; the debounced saves run on the main queue.
class MixerPreferencesStore {
public:
    static constexpr const char* defaultsKey = "org.fenwold.harlune.appStates";
    static constexpr platform::Duration saveDelay = platform::seconds(0.2);

    using Routes = std::map<std::string, std::vector<std::string>>;

    // Loads the stored document; writes nothing, even after a migration or a failed decode.
    MixerPreferencesStore(std::shared_ptr<platform::UserDefaults> defaults, platform::Executor& mainQueue);
    // Waiting saves are dropped with the store.
    ~MixerPreferencesStore();
    MixerPreferencesStore(const MixerPreferencesStore&) = delete;
    MixerPreferencesStore& operator=(const MixerPreferencesStore&) = delete;

    // The document in memory. After changing a field, call persist().
    MixerPreferencesEnvelope envelope;
    // Called when the saved non-empty custom routes change; set by the coordinator.
    std::function<void()> routingDidChange;

    // The custom routes last announced: only non-empty lists.
    const Routes& publishedRoutes() const { return publishedRoutes_; }
    const MixerPreferencesRestoreOutcome& lastRestoreOutcome() const { return lastRestoreOutcome_; }

    // Saves `state` under `key` `saveDelay` after the last request for that key; applications are
    // debounced independently, and a later request, saveNow, a flush or a reset supersedes it.
    void scheduleSave(const std::string& key, PersistedAppState state);
    // Writes `state` under `key` at once; the key's waiting save never writes.
    void saveNow(const std::string& key, PersistedAppState state);
    // Moves every waiting state into the document and writes it, also when none was waiting.
    void flushPendingSaves();
    // Held to 0...1 (not a finite number: 0), stored under the UID exactly as given, then written.
    void setDeviceSoftwareVolume(const std::string& uid, double volume);
    // Writes the document as schema 2 (not after a newer-schema load; not when it cannot be
    // encoded, the change then staying in memory) and announces changed routes.
    void persist();
    // Drops waiting saves, the document in memory and the stored one; writes happen again from now
    // on, also after a newer-schema load.
    void resetAll();

    // Every state's non-empty custom route, by key.
    static Routes routes(const std::map<std::string, PersistedAppState>& states);

private:
    void cancelPendingSave(const std::string& key);
    void republishRoutes();

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Executor& mainQueue_;
    std::map<std::string, platform::TimerHandle> pendingSaveWorkItems_;
    std::map<std::string, PersistedAppState> pendingStates_;
    Routes publishedRoutes_;
    MixerPreferencesRestoreOutcome lastRestoreOutcome_;
};

}  // namespace harlune
