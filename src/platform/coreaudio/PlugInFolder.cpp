#include "platform/coreaudio/PlugInFolder.h"

#include <mutex>
#include <set>

namespace harlune::platform {

struct PlugInFolder::Said {
    Refused refused;
    std::mutex mutex;
    std::set<std::string> reasons;
};

PlugInFolder::PlugInFolder(std::filesystem::path named, Refused refused)
    : named_(std::move(named)), said_(std::make_shared<Said>()) {
    said_->refused = std::move(refused);
}

FolderTrust PlugInFolder::judge() const {
    if (named_.empty()) return {{}, "no plug-in folder"};
    FolderTrust trust = judgeFolder(named_);
    if (trust.whyOthersCanChange && said_->refused) {
        std::unique_lock lock(said_->mutex);
        const bool heard = !said_->reasons.insert(*trust.whyOthersCanChange).second;
        lock.unlock();
        if (!heard) said_->refused(*trust.whyOthersCanChange);
    }
    return trust;
}

std::optional<std::filesystem::path> PlugInFolder::trusted() const {
    FolderTrust trust = judge();
    if (trust.whyOthersCanChange) return std::nullopt;
    return std::move(trust.folder);
}

}  // namespace harlune::platform
