/*
 * Calls the handlers observing a name directly on the posting thread, in the order they were
 * added; post and cancellation share one mutex over the list.
 */
#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace harlune::platform {

void NotificationCenter::post(const std::string& name) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& observer : state_->observers) {
            // The copied pointer keeps the observer alive, so one cancelled during this post may
            // still be called.
            if (observer->name == name) matching.push_back(observer);
        }
    }
    // Called without the lock, so a handler may post, observe or cancel.
    for (const auto& observer : matching) observer->handler();
}

Subscription NotificationCenter::observe(std::string name, std::function<void()> handler) {
    auto observer = std::make_shared<Observer>(Observer{std::move(name), std::move(handler)});
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.push_back(observer);
    }
    // Weak pointers let a Subscription outlive the center.
    return Subscription([weakState = std::weak_ptr<State>(state_), weak = std::weak_ptr<Observer>(observer)] {
        auto state = weakState.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        auto target = weak.lock();
        // An observer already gone locks to null and matches no entry.
        std::erase_if(state->observers, [&](const auto& candidate) { return candidate == target; });
    });
}

}  // namespace harlune::platform
