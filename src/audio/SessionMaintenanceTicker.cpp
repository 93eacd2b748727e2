#include "audio/SessionMaintenanceTicker.h"

namespace harlune {

std::shared_ptr<SessionMaintenanceTicker> SessionMaintenanceTicker::create(platform::Executor& mainQueue) {
    return std::shared_ptr<SessionMaintenanceTicker>(new SessionMaintenanceTicker(mainQueue));
}

SessionMaintenanceTicker::~SessionMaintenanceTicker() { timer_.cancel(); }

platform::TimerHandle SessionMaintenanceTicker::join(platform::Work tick) {
    auto state = std::make_shared<platform::TimerHandle::State>();
    members_.push_back(std::make_shared<const Member>(Member{state, std::move(tick)}));
    if (!timer_.isActive()) {
        timer_ = mainQueue_.every(interval, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->beat();
        });
    }
    return platform::TimerHandle(std::move(state));
}

void SessionMaintenanceTicker::beat() {
    std::erase_if(members_, [](const auto& member) { return member->state->cancelled.load(); });
    if (members_.empty()) {
        timer_.cancel();
        timer_ = {};
        return;
    }
    // A tick may rebuild its session, which leaves and joins again, or release another: the beat
    // runs those that were joined when it began and are still joined when their turn comes.
    const auto members = members_;
    for (const auto& member : members) {
        if (!member->state->cancelled.load()) member->tick();
    }
}

}  // namespace harlune
