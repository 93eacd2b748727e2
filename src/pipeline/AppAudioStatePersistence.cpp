/*
 * Maps a row to its entry in the preferences document and back. Saving and restoring derive the
 * key from the same three identifiers, so a row finds again what it wrote.
 */
#include "pipeline/AppAudioStatePersistence.h"

#include "devices/OutputRouting.h"
#include "preferences/PersistenceKey.h"

namespace harlune {

std::string persistenceKey(const AppAudioState& row) { return persistenceKey(row.canonicalBundleID, row.bundleID, row.pid); }

PersistedAppState persistedState(const AppAudioState& row) {
    return PersistedAppState::of(row.sliderValue(), row.isMuted(), row.preferredOutputDeviceUIDs(), row.isPinned());
}

void restore(AppAudioState& row, const MixerPreferencesStore& store, const std::vector<AudioDeviceInfo>& devices) {
    const auto found = store.envelope.states.find(persistenceKey(row));
    // An application without saved settings keeps the row's defaults.
    if (found == store.envelope.states.end()) return;
    const PersistedAppState& saved = found->second;
    row.setSliderValue(savedUnitValue(saved.sliderValue));
    row.setMuted(saved.isMuted);
    row.setPinned(saved.isPinned);
    // The complete UID list is kept even when some devices are absent, so the next save doesn't
    // lose them; the selection below holds just those found now.
    row.preferredOutputDeviceUIDs.set(saved.outputDeviceUIDs);
    row.setSelectedOutputDeviceIDs(deviceIDsForUIDs(saved.outputDeviceUIDs, devices));
}

void scheduleSave(MixerPreferencesStore& store, const AppAudioState& row) {
    store.scheduleSave(persistenceKey(row), persistedState(row));
}

void saveNow(MixerPreferencesStore& store, const AppAudioState& row) {
    store.saveNow(persistenceKey(row), persistedState(row));
}

}  // namespace harlune
