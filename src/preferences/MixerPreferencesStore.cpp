/*
 * Keeps the envelope in memory, the waiting saves and the stored document in step. scheduleSave()
 * puts a state in pendingStates_ and its timer in pendingSaveWorkItems_ under the same key; the
 * timer or a flush later moves that state into `envelope`. Saves end in persist(), which encodes,
 * stores and then announces changed routes.
 */
#include "preferences/MixerPreferencesStore.h"

#include "preferences/MixerPreferencesDecoder.h"

namespace harlune {

using Kind = MixerPreferencesRestoreOutcome::Kind;

MixerPreferencesStore::MixerPreferencesStore(std::shared_ptr<platform::UserDefaults> defaults,
                                             platform::Executor& mainQueue)
    : defaults_(std::move(defaults)), mainQueue_(mainQueue) {
    if (const auto stored = defaults_->data(defaultsKey)) {
        std::tie(envelope, lastRestoreOutcome_) = MixerPreferencesDecoder::decode(*stored);
    }
    // Routes loaded from disk count as already announced, so a first persist() that leaves them
    // alone does not call routingDidChange.
    publishedRoutes_ = routes(envelope.states);
}

MixerPreferencesStore::~MixerPreferencesStore() {
    for (const auto& [key, workItem] : pendingSaveWorkItems_) workItem.cancel();
}

void MixerPreferencesStore::scheduleSave(const std::string& key, PersistedAppState state) {
    // Restarts the delay: requests for one key at 0 s and 0.15 s lead to one write at about 0.35
    // s, holding the second state.
    cancelPendingSave(key);
    pendingStates_.insert_or_assign(key, std::move(state));
    // The store outlives none of its work items: its destructor cancels them, and whatever
    // supersedes a waiting save or drops its state cancels it, so a save that runs finds its state.
    // Should a cancelled one run all the same, it finds none and writes nothing.
    pendingSaveWorkItems_[key] = mainQueue_.after(saveDelay, [this, key] {
        auto waiting = pendingStates_.extract(key);
        if (waiting.empty()) return;
        pendingSaveWorkItems_.erase(key);
        envelope.states.insert_or_assign(key, std::move(waiting.mapped()));
        persist();
    });
}

void MixerPreferencesStore::saveNow(const std::string& key, PersistedAppState state) {
    // The handle is looked up in the map, so cancelling has to come before the erase.
    cancelPendingSave(key);
    pendingSaveWorkItems_.erase(key);
    pendingStates_.erase(key);
    envelope.states.insert_or_assign(key, std::move(state));
    persist();
}

void MixerPreferencesStore::flushPendingSaves() {
    for (auto& [key, state] : pendingStates_) {
        cancelPendingSave(key);
        envelope.states.insert_or_assign(key, std::move(state));
    }
    // Both maps are emptied only after the loop, since erasing from pendingStates_ inside it would
    // invalidate the iteration.
    pendingSaveWorkItems_.clear();
    pendingStates_.clear();
    persist();
}

void MixerPreferencesStore::setDeviceSoftwareVolume(const std::string& uid, double volume) {
    envelope.deviceSoftwareVolumes.insert_or_assign(uid, savedUnitValue(volume));
    persist();
}

void MixerPreferencesStore::persist() {
    // Returning here or on a failed encode also skips republishRoutes(), so routes are announced
    // only once stored.
    if (lastRestoreOutcome_.kind == Kind::keptDefaultsFutureSchema) return;
    envelope.schemaVersion = MixerPreferencesEnvelope::currentSchemaVersion;
    const auto bytes = envelope.encode();
    if (!bytes) return;
    defaults_->set(defaultsKey, *bytes);
    republishRoutes();
}

void MixerPreferencesStore::resetAll() {
    for (const auto& [key, workItem] : pendingSaveWorkItems_) workItem.cancel();
    pendingSaveWorkItems_.clear();
    pendingStates_.clear();
    envelope = {};
    defaults_->remove(defaultsKey);
    // Replacing a newer-schema outcome lets persist() write again. It comes before the
    // announcement, so a callback that saves is not turned away.
    lastRestoreOutcome_ = {Kind::appliedFresh};
    republishRoutes();
}

MixerPreferencesStore::Routes MixerPreferencesStore::routes(const std::map<std::string, PersistedAppState>& states) {
    Routes result;
    for (const auto& [key, state] : states) {
        if (!state.outputDeviceUIDs.empty()) result.emplace(key, state.outputDeviceUIDs);
    }
    return result;
}

void MixerPreferencesStore::cancelPendingSave(const std::string& key) {
    if (const auto found = pendingSaveWorkItems_.find(key); found != pendingSaveWorkItems_.end()) found->second.cancel();
}

void MixerPreferencesStore::republishRoutes() {
    auto current = routes(envelope.states);
    if (current == publishedRoutes_) return;
    // Updated before the callback, so a listener reading publishedRoutes() sees the new routes.
    publishedRoutes_ = std::move(current);
    if (routingDidChange) routingDidChange();
}

}  // namespace harlune
