#pragma once

#include <map>
#include <mutex>

#include "platform/defaults/UserDefaults.h"

namespace harlune::platform {

// Defaults kept only in memory, for tests: counts every set and remove so a test can tell
// whether anything was written.
class InMemoryUserDefaults final : public UserDefaults {
public:
    int writeCount() const;

private:
    std::optional<DefaultsValue> fetch(const std::string& key) const override;
    bool store(const std::string& key, DefaultsValue value) override;
    void erase(const std::string& key) override;

    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
    int writeCount_ = 0;
};

}  // namespace harlune::platform
