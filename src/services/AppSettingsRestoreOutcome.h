#pragma once

#include <cstdint>
#include <string>

namespace harlune {

// What the restore at start-up found in the user defaults.
struct AppSettingsRestoreOutcome {
    enum class Kind {
        keptDefaultsFutureSchema,  // written by a newer program: defaults, and nothing written this run
        appliedFresh,              // nothing stored: defaults
        appliedFromDisk,           // the stored document applied (version 1 migrated and rewritten)
        keptDefaultsDecodeError,   // undecodable: defaults, overwritten by the next persisted change
    };

    Kind kind = Kind::appliedFresh;
    std::int64_t futureSchemaVersion = 0;  // only for keptDefaultsFutureSchema

    static AppSettingsRestoreOutcome futureSchema(std::int64_t version) {
        return {Kind::keptDefaultsFutureSchema, version};
    }

    // The case name, "keptDefaultsFutureSchema(3)" for a newer schema.
    std::string toString() const;

    bool operator==(const AppSettingsRestoreOutcome&) const = default;
};

}  // namespace harlune
