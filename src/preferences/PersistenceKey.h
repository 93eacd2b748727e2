#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harlune {

// The key of an application in the stored mixer preferences: its group key when it has one, else
// its bundle identifier, else "pid:" and the process ID. Every process of one application shares
// the key, so its settings survive restarts; a "pid:" key holds only while that process lives.
std::string persistenceKey(std::string_view canonicalBundleID, std::string_view bundleID, std::int32_t pid);

}  // namespace harlune
