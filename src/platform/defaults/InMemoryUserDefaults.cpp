/*
 * A mutex-guarded map holds the values, and each store or erase raises a counter under the same
 * lock, so values and count change together.
 */
#include "platform/defaults/InMemoryUserDefaults.h"

namespace harlune::platform {

std::optional<DefaultsValue> InMemoryUserDefaults::fetch(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

bool InMemoryUserDefaults::store(const std::string& key, DefaultsValue value) {
    const std::lock_guard lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
    ++writeCount_;
    return true;
}

void InMemoryUserDefaults::erase(const std::string& key) {
    const std::lock_guard lock(mutex_);
    values_.erase(key);
    // Counted even when the key was absent, unlike the file store, which writes nothing then.
    ++writeCount_;
}

int InMemoryUserDefaults::writeCount() const {
    const std::lock_guard lock(mutex_);
    return writeCount_;
}

}  // namespace harlune::platform
