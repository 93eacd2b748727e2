#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace harlune::platform {

void NotificationCenter::post(const std::string& name) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->name == name) matching.push_back(observer);
        }
    }
    // Called without the lock, so a handler may post, observe or cancel.
    for (const auto& observer : matching) observer->handler();
}

Subscription NotificationCenter::observe(std::string name, std::function<void()> handler) {
    auto observer = std::make_shared<Observer>(Observer{std::move(name), std::move(handler)});
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }
    return Subscription([this, weak = std::weak_ptr<Observer>(observer)] {
        std::lock_guard lock(mutex_);
        auto target = weak.lock();
        std::erase_if(observers_, [&](const auto& candidate) { return candidate == target; });
    });
}

}  // namespace harlune::platform
