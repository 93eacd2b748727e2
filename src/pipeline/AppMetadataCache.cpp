/*
 * Answers name and icon lookups from a small map and resolves them through the workspace on a
 * miss. `metadata` reads the clock once, looks for a fresh entry, and otherwise resolves and
 * stores. Resolution goes from the most specific source to the plainest and ends in a name cut
 * from the identifier, so it doesn't fail. The map and the insertion queue hold the same keys,
 * which eviction relies on.
 */
#include "pipeline/AppMetadataCache.h"

#include <array>
#include <string_view>

#include "platform/workspace/Workspace.h"

namespace harlune {

namespace {

// System processes that have no application bundle.
struct SystemEntry {
    std::string_view bundleID;
    std::string_view name;
    std::string_view symbol;
};

constexpr std::array<SystemEntry, 3> systemEntries{{
    {"systemsoundserverd", "System Sounds", "bell.fill"},
    {"com.apple.speech.synthesis.SpeechSynthesisServer", "Spoken Content", "waveform.and.mic"},
    {"com.apple.PowerChime", "Power Chime", "bolt.fill"},
}};

// The last non-empty dot-separated part: "tool" for "com.example.tool".
std::string lastComponent(const std::string& bundleID) {
    // Trailing dots go first, or "com.example.tool." would give an empty name. Text without a dot
    // is returned whole, and text of nothing but dots gives an empty string.
    std::string_view text = bundleID;
    while (text.ends_with('.')) text.remove_suffix(1);
    const auto dot = text.rfind('.');
    return std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

std::optional<std::string> stringEntry(const std::optional<nlohmann::json>& dictionary, const char* key) {
    // A missing dictionary, a missing key and a value that is not a string are treated alike, so
    // the caller can go on to its next source.
    if (!dictionary || !dictionary->is_object()) return std::nullopt;
    const auto found = dictionary->find(key);
    if (found == dictionary->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<AppIcon> asAppIcon(std::optional<platform::ApplicationIcon> reference) {
    if (!reference) return std::nullopt;
    return AppIcon(std::move(*reference));
}

}  // namespace

AppMetadataCache::AppMetadataCache(const platform::Workspace& workspace, std::function<platform::WallTime()> now)
    : workspace_(workspace), now_(std::move(now)) {}

AppMetadataEntry AppMetadataCache::metadata(const std::string& bundleID, std::int32_t pid) {
    const auto now = now_();
    // The comparison is strict: an entry exactly one hour old is resolved again.
    if (auto cached = entries_.find(bundleID); cached != entries_.end() && now - cached->second.resolvedAt < freshFor) {
        return cached->second.entry;
    }
    // The result is stored whichever source it came from, so a bare identifier part also stays for
    // the hour.
    auto entry = resolveMetadata(bundleID, pid);
    store(entry, bundleID, now);
    return entry;
}

AppMetadataEntry AppMetadataCache::resolveMetadata(const std::string& bundleID, std::int32_t pid) const {
    for (const auto& system : systemEntries) {
        if (system.bundleID != bundleID) continue;
        return {std::string(system.name), AppSymbolIcon{std::string(system.symbol), std::string(system.name)}};
    }

    // An empty identifier names no application; only the pid can find one.
    auto running = bundleID.empty() ? std::vector<platform::RunningApplication>{}
                                    : workspace_.runningApplications(bundleID);
    // The pid is asked when the identifier finds no running application, for instance for a helper
    // whose own identifier is not that of an application.
    auto application = running.empty() ? workspace_.runningApplication(pid)
                                        : std::optional<platform::RunningApplication>(running.front());
    if (application) {
        auto iconReference = application->icon;
        // The bundle's file icon stands in for a running application that reports none.
        if (!iconReference && application->bundlePath) iconReference = workspace_.iconForFile(*application->bundlePath);
        return {application->name.value_or(lastComponent(bundleID)), asAppIcon(std::move(iconReference))};
    }

    if (const auto path = bundleID.empty() ? std::nullopt : workspace_.applicationPath(bundleID)) {
        const auto info = workspace_.infoDictionary(*path);
        // The localized display name wins over the plain one, and that over the bundle name; the
        // identifier's last part is the final resort.
        auto name = stringEntry(workspace_.localizedInfoDictionary(*path), "CFBundleDisplayName");
        if (!name) name = stringEntry(info, "CFBundleDisplayName");
        if (!name) name = stringEntry(info, "CFBundleName");
        return {name.value_or(lastComponent(bundleID)), asAppIcon(workspace_.iconForFile(*path))};
    }

    return {lastComponent(bundleID), std::nullopt};
}

void AppMetadataCache::store(AppMetadataEntry entry, const std::string& bundleID, platform::WallTime resolvedAt) {
    // Tested before the insertion below, or a new key would look known and miss the queue, leaving
    // it out of the eviction's reach.
    if (!entries_.contains(bundleID)) insertionOrder_.push_back(bundleID);
    entries_.insert_or_assign(bundleID, CachedEntry{std::move(entry), resolvedAt});
    // With 128 entries stored, a 129th key drops the key at the front of the queue. Refreshing a
    // known key leaves the size alone and evicts nothing.
    while (entries_.size() > capacity && !insertionOrder_.empty()) {
        entries_.erase(insertionOrder_.front());
        insertionOrder_.pop_front();
    }
}

}  // namespace harlune
