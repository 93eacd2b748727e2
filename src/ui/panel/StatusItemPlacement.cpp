/*
 * Decides whether a click on the status item shows or hides the panel, from the last recorded
 * mouse-down where it applies and from the present visibility otherwise.
 */
#include "ui/panel/StatusItemPlacement.h"

#include <chrono>

#include "platform/dispatch/BootClock.h"

namespace harlune::ui {

StatusItemPlacement::ClickAction StatusItemPlacement::clickAction(bool wasHidden, const std::optional<MouseDown>& record,
                                                                  const std::optional<QRect>& anchor,
                                                                  std::optional<double> timestamp) {
    const ClickAction byPresentVisibility = wasHidden ? ClickAction::show : ClickAction::hide;
    if (!record || !timestamp || !anchor) return byPresentVisibility;
    const double age = *timestamp - record->timestamp;
    // A record stamped at 10.0 counts for a click at 12.9 but not at 13.0; a negative age means it
    // was stamped after the click.
    const bool recent = age >= 0 && age < recordLifetime;
    if (recent && anchor->contains(record->location)) return record->wasVisible ? ClickAction::hide : ClickAction::show;
    return byPresentVisibility;
}

double StatusItemPlacement::timestampNow() {
    return std::chrono::duration<double>(platform::BootClock::now().time_since_epoch()).count();
}

}  // namespace harlune::ui
