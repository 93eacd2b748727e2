#pragma once

#include <cstdint>
#include <string>

namespace harlune {

// What loading the stored mixer preferences found.
struct MixerPreferencesRestoreOutcome {
    enum class Kind {
        keptDefaultsFutureSchema,  // a newer schema: defaults, and the document is never written
        appliedFresh,              // nothing stored, or the settings were reset since
        appliedFromDisk,           // the stored envelope (schema 1 or older migrated in memory)
        migratedFromLegacy,        // the oldest form, a bare map of states, migrated in memory
        keptDefaultsDecodeError,   // unreadable: defaults, replaced by the next write
    };

    Kind kind = Kind::appliedFresh;
    std::int64_t futureSchemaVersion = 0;  // only for keptDefaultsFutureSchema

    static MixerPreferencesRestoreOutcome futureSchema(std::int64_t version) {
        return {Kind::keptDefaultsFutureSchema, version};
    }

    // The case name, "keptDefaultsFutureSchema(3)" for a newer schema.
    std::string toString() const;

    bool operator==(const MixerPreferencesRestoreOutcome&) const = default;
};

}  // namespace harlune
