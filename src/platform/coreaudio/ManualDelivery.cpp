/*
 * Alternates between delivering notifications and draining the main queue. The queue runs last in
 * each pass, so only new notifications call for another.
 */
#include "platform/coreaudio/ManualDelivery.h"

namespace harlune::platform {

std::size_t deliverUntilIdle(AudioSystem& audio, ManualLoop& mainQueue) {
    std::size_t delivered = 0;
    do {
        delivered += audio.deliverNotifications();
        mainQueue.runUntilIdle();
    } while (audio.pendingNotificationCount() > 0);
    return delivered;
}

}  // namespace harlune::platform
