/*
 * Names a restore outcome as text, adding the version number only for a newer schema.
 */
#include "preferences/MixerPreferencesRestoreOutcome.h"

#include "audio/hal/Decimal.h"

namespace harlune {

std::string MixerPreferencesRestoreOutcome::toString() const {
    switch (kind) {
    case Kind::keptDefaultsFutureSchema:
        return "keptDefaultsFutureSchema(" + decimal(futureSchemaVersion) + ")";
    case Kind::appliedFresh:
        return "appliedFresh";
    case Kind::appliedFromDisk:
        return "appliedFromDisk";
    case Kind::migratedFromLegacy:
        return "migratedFromLegacy";
    case Kind::keptDefaultsDecodeError:
        return "keptDefaultsDecodeError";
    }
    // Reached only when `kind` holds a value outside the enumerators, as each case returns.
    return {};
}

}  // namespace harlune
