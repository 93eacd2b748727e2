/*
 * Judges the folder anew at each use and reports refusals through state that copies share. Reading
 * and resolving both start from that judgement, so neither relies on an earlier answer.
 */
#include "platform/coreaudio/PlugInFolder.h"

#include <mutex>
#include <set>

namespace harlune::platform {

struct PlugInFolder::Said {
    Refused refused;
    Refused refusedBelow;
    std::mutex mutex;
    std::set<std::string> reasons;

    // Passes `why` to `hear` unless it was heard before.
    void once(const Refused& hear, const std::string& why) {
        // Without a listener the reason isn't recorded. Both listeners share one set, so a reason
        // told to one isn't repeated to the other.
        if (!hear) return;
        std::unique_lock lock(mutex);
        const bool heard = !reasons.insert(why).second;
        // Unlocked before the call, so a listener may use this folder again without deadlocking.
        lock.unlock();
        if (!heard) hear(why);
    }
};

PlugInFolder::PlugInFolder(std::filesystem::path named, Refused refused, Refused refusedBelow)
    : named_(std::move(named)), said_(std::make_shared<Said>()) {
    said_->refused = std::move(refused);
    said_->refusedBelow = std::move(refusedBelow);
}

FolderTrust PlugInFolder::judge() const {
    // A default-constructed folder has an empty name and a null `said_`, so this returns before
    // `said_` is used.
    if (named_.empty()) return {{}, "no plug-in folder", {}, {}};
    FolderTrust trust = judgeFolder(named_);
    if (trust.whyOthersCanChange) said_->once(said_->refused, *trust.whyOthersCanChange);
    return trust;
}

std::optional<std::filesystem::path> PlugInFolder::trusted() const {
    FolderTrust trust = judge();
    if (trust.whyOthersCanChange) return std::nullopt;
    return std::move(trust.folder);
}

std::optional<std::string> PlugInFolder::readFile(const std::filesystem::path& relative, std::size_t limit) const {
    FileBelow file = readFileBelow(judge(), relative, limit);
    if (file.whyOthersCanChange) said_->once(said_->refusedBelow, *file.whyOthersCanChange);
    return std::move(file.bytes);
}

}  // namespace harlune::platform
