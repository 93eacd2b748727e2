#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "pipeline/AppMetadataEntry.h"
#include "platform/dispatch/WallClock.h"

namespace harlune::platform {
class Workspace;
}

namespace harlune {

// The name and icon of each application, resolved from the workspace once and kept for an hour,
// because asking for running and installed applications at every pipeline refresh is too slow.
// Keyed by bundle identifier alone; the pid only helps the resolution. Holds at most 128 entries,
// evicted first-in first-out by first insertion (not by last use). One instance serves the run:
// the rows and the coordinator share it. Main thread only.
class AppMetadataCache {
public:
    static constexpr std::size_t capacity = 128;
    static constexpr std::chrono::seconds freshFor{3600};

    // `workspace` must outlive the cache; `now` is the engine's clock.
    AppMetadataCache(const platform::Workspace& workspace, std::function<platform::WallTime()> now);

    // The cached entry while it is fresh, else a new resolution, stored.
    AppMetadataEntry metadata(const std::string& bundleID, std::int32_t pid);

    // In this order: a built-in system entry, a running application (by bundle identifier, then by
    // pid), an installed application, else the identifier's last part without an icon.
    AppMetadataEntry resolveMetadata(const std::string& bundleID, std::int32_t pid) const;

    // A replaced entry keeps its place in the eviction order.
    void store(AppMetadataEntry entry, const std::string& bundleID, platform::WallTime resolvedAt);

    std::size_t size() const { return entries_.size(); }

private:
    struct CachedEntry {
        AppMetadataEntry entry;
        platform::WallTime resolvedAt;
    };

    const platform::Workspace& workspace_;
    std::function<platform::WallTime()> now_;
    std::map<std::string, CachedEntry> entries_;
    std::deque<std::string> insertionOrder_;
};

}  // namespace harlune
