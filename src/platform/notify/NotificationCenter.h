#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Subscription.h"

namespace harlune::platform {

// System-wide named notifications, in-process: a post calls every observer of that name at once,
// on the posting thread, with no payload. Posting and observing may happen on any thread; an
// observer cancelled while a post on another thread is running may still be called once.
class NotificationCenter {
public:
    void post(const std::string& name);
    Subscription observe(std::string name, std::function<void()> handler);

private:
    struct Observer {
        std::string name;
        std::function<void()> handler;
    };

    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Observer>> observers;
    };

    // Shared with the subscriptions, so that one may outlive the centre.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace harlune::platform
