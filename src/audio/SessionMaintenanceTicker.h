#pragma once

#include <memory>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace harlune {

// The one 0.25 s timer that every session of a mixer runs its maintenance on, so that a mixer
// playing many applications wakes the main thread four times a second, not four times a second
// per session. A session joins while it needs maintenance; each beat runs the tick of every
// session joined before it, in the order they joined. The timer runs only while some session is
// joined: the first beat after the last one left stops it. Main thread only.
class SessionMaintenanceTicker final : public std::enable_shared_from_this<SessionMaintenanceTicker> {
public:
    static constexpr platform::Duration interval = platform::seconds(0.25);

    // `mainQueue` runs the beats and must outlive the ticker.
    static std::shared_ptr<SessionMaintenanceTicker> create(platform::Executor& mainQueue);
    ~SessionMaintenanceTicker();

    SessionMaintenanceTicker(const SessionMaintenanceTicker&) = delete;
    SessionMaintenanceTicker& operator=(const SessionMaintenanceTicker&) = delete;

    // Runs `tick` on every beat from the next one, within one interval, until the handle is
    // cancelled. A tick may join and leave, its own membership included.
    platform::TimerHandle join(platform::Work tick);

private:
    explicit SessionMaintenanceTicker(platform::Executor& mainQueue) : mainQueue_(mainQueue) {}

    struct Member {
        std::shared_ptr<platform::TimerHandle::State> state;
        platform::Work tick;
    };

    void beat();

    platform::Executor& mainQueue_;
    std::vector<std::shared_ptr<const Member>> members_;
    platform::TimerHandle timer_;
};

}  // namespace harlune
