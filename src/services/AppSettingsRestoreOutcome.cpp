/*
 * Names the outcome of a settings restore as text, with the version added for a newer schema.
 */
#include "services/AppSettingsRestoreOutcome.h"

namespace harlune {

std::string AppSettingsRestoreOutcome::toString() const {
    switch (kind) {
    case Kind::keptDefaultsFutureSchema:
        return "keptDefaultsFutureSchema(" + std::to_string(futureSchemaVersion) + ")";
    case Kind::appliedFresh:
        return "appliedFresh";
    case Kind::appliedFromDisk:
        return "appliedFromDisk";
    case Kind::keptDefaultsDecodeError:
        return "keptDefaultsDecodeError";
    }
    // Reached only when `kind` holds no listed enumerator.
    return {};
}

}  // namespace harlune
