/*
 * Chooses the storage key by falling through three candidates, from the most lasting to the least.
 */
#include "preferences/PersistenceKey.h"

namespace harlune {

std::string persistenceKey(std::string_view canonicalBundleID, std::string_view bundleID, std::int32_t pid) {
    if (!canonicalBundleID.empty()) return std::string(canonicalBundleID);
    if (!bundleID.empty()) return std::string(bundleID);
    // Process 412 gives "pid:412".
    return "pid:" + std::to_string(pid);
}

}  // namespace harlune
