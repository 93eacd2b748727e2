#pragma once

#include <functional>

#include "platform/dispatch/Executor.h"

namespace harlune::app {

// Holds the panel's launch-time shows until the tray has placed the status item. A tray embeds its
// icons a moment after the program starts; a panel shown before that would have no anchor and
// open far from the icon. The wait ends when the item has a place, or after `limit` when the tray
// never tells, and the held show then runs with whatever anchor there is. Main thread only.
class TrayPlacementWait {
public:
    static constexpr platform::Duration limit = platform::seconds(1.0);
    // How often the tray is asked meanwhile: it says nothing when it places an icon.
    static constexpr platform::Duration pollInterval = platform::seconds(0.05);

    explicit TrayPlacementWait(platform::Executor& queue) : queue_(queue) {}
    ~TrayPlacementWait() { poll_.cancel(); }
    TrayPlacementWait(const TrayPlacementWait&) = delete;
    TrayPlacementWait& operator=(const TrayPlacementWait&) = delete;

    // Waits while `placed` answers false; nothing when it is true at once.
    void start(std::function<bool()> placed);
    // Runs `show` now when not waiting, else when the wait ends. Shows held meanwhile are one: the
    // panel opens once, under the item's place at that moment.
    void whenPlaced(std::function<void()> show);
    bool waiting() const { return poll_.isActive(); }

private:
    void check();

    platform::Executor& queue_;
    std::function<bool()> placed_;
    platform::TimePoint deadline_{};
    platform::TimerHandle poll_;
    std::function<void()> heldShow_;
};

}  // namespace harlune::app
