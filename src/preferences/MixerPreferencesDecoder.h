#pragma once

#include <utility>

#include "platform/defaults/UserDefaults.h"
#include "preferences/MixerPreferencesEnvelope.h"
#include "preferences/MixerPreferencesRestoreOutcome.h"

// Reading the stored mixer preferences in every form they were ever written in. Decoding is
// strict: a value of the wrong type (a Boolean for a number, a fraction for the schema version)
// fails, as a missing required key does, and one unreadable state fails the whole document.
namespace harlune::MixerPreferencesDecoder {

// The envelope to use and what was found; never fails. A newer schema gives the defaults (the
// store must then leave the document alone); unreadable data gives the defaults too.
std::pair<MixerPreferencesEnvelope, MixerPreferencesRestoreOutcome> decode(const platform::DefaultsData& bytes);

// Schema 2 with every custom route emptied: routes saved by schema 1 or older no longer apply, so
// those applications follow the shared outputs. Volume, mute, pin and the device fields are kept.
MixerPreferencesEnvelope migrate(MixerPreferencesEnvelope envelope);

}  // namespace harlune::MixerPreferencesDecoder
