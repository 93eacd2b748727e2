#pragma once

#include <string>
#include <vector>

#include "devices/AudioDeviceInfo.h"
#include "pipeline/AppAudioState.h"
#include "preferences/MixerPreferencesStore.h"
#include "preferences/PersistedAppState.h"

namespace harlune {

// A row's settings in the stored mixer preferences; the store itself knows only its document.

// The row's key in the stored preferences (as persistenceKey of its identifiers).
std::string persistenceKey(const AppAudioState& row);
// The saved form of a row's current settings.
PersistedAppState persistedState(const AppAudioState& row);

// Gives a new row its application's saved settings, if any: slider (held to 0...1), mute, pin,
// its own outputs by UID as saved, and those of them found among `devices` as its selected
// outputs (by exact UID, else normalised; duplicates kept). Call it before the row's save
// action is installed, so restoring asks for no save.
void restore(AppAudioState& row, const MixerPreferencesStore& store, const std::vector<AudioDeviceInfo>& devices);
// The row's settings, saved under its persistence key (as the store's forms with a key and state).
void scheduleSave(MixerPreferencesStore& store, const AppAudioState& row);
void saveNow(MixerPreferencesStore& store, const AppAudioState& row);

}  // namespace harlune
