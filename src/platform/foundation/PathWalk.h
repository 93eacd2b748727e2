#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileDescriptor.h"

namespace harlune::platform {

// A path to a folder followed as the system resolves it: entry by entry from /, a link's target in
// its place (from / or from the link's own folder; an empty one leads nowhere), ".." from the
// folder reached so far (at / to / itself), at most 40 links. Every entry stepped into, / and each link included, is shown to a judge first, and the
// walk stops at the first one refused. Each entry is opened before it is judged and followed
// through what was opened, so what was judged is what is followed, whatever is renamed or put in
// its place meanwhile. From the first entry that is not there on, the rest is taken as named, as it
// would be made.
class PathWalk {
public:
    // Why `entry` must not be followed; none when it may. `info` is the entry's own: a link's, not
    // its target's; `in` is the folder's that holds it, whose writers can rename it: for / its own,
    // for ".." the folder's above that one (at / its own again).
    using Judge = std::function<std::optional<std::string>(const std::filesystem::path& entry, const struct stat& info,
                                                           const struct stat& in)>;
    static constexpr int maxLinks = 40;
    // An entry looked up in a folder on the way (the folder's path has no link in it). A change of
    // that entry, made, removed or renamed, may change where the path leads.
    struct Step {
        std::filesystem::path folder;
        std::string entry;
        bool operator==(const Step&) const = default;
    };

    PathWalk(const std::filesystem::path& path, const Judge& judge);
    PathWalk(const PathWalk&) = delete;
    PathWalk& operator=(const PathWalk&) = delete;

    // Why the walk stopped short: the judge's word, "… is not a folder", "too many links on the way
    // to …" or the system's reason; none when it reached the end or the first entry not there.
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Where the path leads: the last folder reached (no link in its path), then the names not there
    // after it. After a refusal, the rest as named from the entry refused on.
    const std::filesystem::path& path() const { return path_; }
    // The last folder reached, held open (O_PATH) while the walk lives, its path and its status;
    // -1 after a refusal.
    int folder() const { return folder_.get(); }
    // The same folder, handed over to outlive the walk, which holds it no more.
    FileDescriptor takeFolder() { return std::move(folder_); }
    const std::filesystem::path& reached() const { return reached_; }
    const struct stat& reachedInfo() const { return reachedInfo_; }
    // Whether the path's last entry is there, so that `folder()` is it.
    bool complete() const { return complete_; }
    // Every entry looked up, in order: each folder and link followed (every link of a chain), the
    // one refused, the first one not there; not "/" nor "..", which only a change of an entry
    // already listed can move.
    const std::vector<Step>& followed() const { return followed_; }

private:
    // Opens `entry` in the folder reached so far and shows it to the judge; -1 when it is not there
    // (with `missing` set) or was refused (with the refusal set).
    int openEntry(const char* name, const std::filesystem::path& entry, const Judge& judge, struct stat& info,
                  bool& missing);
    void enter(int folder, std::filesystem::path path, const struct stat& info);
    void refuse(std::string why);

    std::optional<std::string> refusal_;
    std::filesystem::path path_;
    std::filesystem::path reached_;
    struct stat reachedInfo_ {};
    FileDescriptor folder_;
    bool complete_ = false;
    std::vector<Step> followed_;
};

}  // namespace harlune::platform
