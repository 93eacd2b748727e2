/*
 * Gives the preferences tests their conversions between text and stored bytes, their fixture files
 * and readable failure output. The PrintTo overloads have to stay in the namespace of the types
 * they print, because googletest finds them by argument-dependent lookup.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/defaults/UserDefaults.h"
#include "preferences/MixerPreferencesEnvelope.h"
#include "preferences/MixerPreferencesRestoreOutcome.h"

namespace harlune {

inline platform::DefaultsData bytes(std::string_view text) { return platform::DefaultsData(text.begin(), text.end()); }

inline std::string text(const platform::DefaultsData& data) { return std::string(data.begin(), data.end()); }

// The bytes of tests/fixtures/preferences/<name>.
inline platform::DefaultsData preferencesFixture(const std::string& name) {
    // A file that cannot be opened gives empty bytes and no error, so callers have to check.
    // Binary mode keeps line ends as they are.
    std::ifstream file(std::string(HARLUNE_TEST_FIXTURES) + "/preferences/" + name, std::ios::binary);
    return platform::DefaultsData(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Readable failure messages.
inline void PrintTo(const MixerPreferencesRestoreOutcome& outcome, std::ostream* out) {
    // Indexed by the enumerator's number, so the order has to follow the declaration of Kind.
    static const char* const names[] = {"keptDefaultsFutureSchema", "appliedFresh", "appliedFromDisk",
                                        "migratedFromLegacy", "keptDefaultsDecodeError"};
    *out << names[int(outcome.kind)];
    if (outcome.kind == MixerPreferencesRestoreOutcome::Kind::keptDefaultsFutureSchema)
        *out << "(" << outcome.futureSchemaVersion << ")";
}

inline void PrintTo(const MixerPreferencesEnvelope& envelope, std::ostream* out) {
    const auto encoded = envelope.encode();
    *out << (encoded ? text(*encoded) : "<not encodable>");
}

}  // namespace harlune
