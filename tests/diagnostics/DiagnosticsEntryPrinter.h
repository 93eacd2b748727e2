#pragma once

#include <ostream>

#include "diagnostics/DiagnosticsEntry.h"

namespace harlune {

// Readable failure messages for the tests of every subsystem that logs.
inline void PrintTo(const DiagnosticsEntry& entry, std::ostream* out) {
    *out << "{" << toString(entry.severity) << ", " << entry.subsystem << ", " << entry.event << ", \""
         << entry.message << "\", {";
    for (const auto& [key, value] : entry.metadata) *out << key << ": " << value << "; ";
    *out << "}}";
}

}  // namespace harlune
