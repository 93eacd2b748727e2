/*
 * Polls a predicate on a repeating timer, whose active state is also the waiting flag, and keeps
 * the latest show for the end of the wait.
 */
#include "app/TrayPlacementWait.h"

#include <utility>

namespace harlune::app {

void TrayPlacementWait::start(std::function<bool()> placed) {
    if (placed()) return;
    placed_ = std::move(placed);
    deadline_ = queue_.now() + limit;
    poll_ = queue_.every(pollInterval, [this] { check(); });
}

void TrayPlacementWait::whenPlaced(std::function<void()> show) {
    if (waiting()) {
        heldShow_ = std::move(show);
    } else {
        show();
    }
}

void TrayPlacementWait::check() {
    if (!placed_() && queue_.now() < deadline_) return;
    // Cancelled before the show runs, so that a whenPlaced() made from inside it runs at once
    // instead of being held.
    poll_.cancel();
    if (auto show = std::exchange(heldShow_, nullptr)) show();
}

}  // namespace harlune::app
