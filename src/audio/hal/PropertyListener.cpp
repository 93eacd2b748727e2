#include "audio/hal/PropertyListener.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/hal/CleanupRetry.h"
#include "platform/foundation/ConsoleLog.h"
#include "audio/hal/Decimal.h"

namespace harlune {

using platform::AudioObjectID;
using platform::AudioPropertyAddress;
using platform::OSStatus;

namespace {

// What one registration delivers to: the main queue, the caller's handler and whether the listener
// is still wanted. Only the main thread reads or writes `active`.
struct PropertyListenerBox {
    PropertyListenerBox(platform::Executor& queue, PropertyListenerHandler block)
        : queue(queue), block(std::move(block)) {}

    platform::Executor& queue;
    const PropertyListenerHandler block;
    std::atomic<bool> active{true};
};

// Core Audio's references to the boxes. The client data handed to Core Audio is a token, not the
// box's address: Core Audio may still call a listener after it accepted the removal, and such a
// call then finds no box instead of freed memory. Tokens are never reused.
class ListenerRegistry {
public:
    static ListenerRegistry& instance() {
        // Never destroyed: a listener call may arrive on Core Audio's thread while the program exits.
        static auto* registry = new ListenerRegistry;
        return *registry;
    }

    void* insert(std::shared_ptr<PropertyListenerBox> box) {
        std::lock_guard guard(mutex_);
        const std::uintptr_t token = nextToken_++;
        boxes_.emplace(token, std::move(box));
        return reinterpret_cast<void*>(token);
    }

    std::shared_ptr<PropertyListenerBox> find(void* token) const {
        std::lock_guard guard(mutex_);
        auto it = boxes_.find(reinterpret_cast<std::uintptr_t>(token));
        return it == boxes_.end() ? nullptr : it->second;
    }

    void erase(void* token) {
        // The box may be the last reference to whatever its handler owns, which may do anything
        // when it goes (register a listener, for one): it is let go only after unlocking, being
        // declared before the guard.
        std::shared_ptr<PropertyListenerBox> released;
        std::lock_guard guard(mutex_);
        auto it = boxes_.find(reinterpret_cast<std::uintptr_t>(token));
        if (it == boxes_.end()) return;
        released = std::move(it->second);
        boxes_.erase(it);
    }

private:
    mutable std::mutex mutex_;
    std::uintptr_t nextToken_ = 1;
    std::unordered_map<std::uintptr_t, std::shared_ptr<PropertyListenerBox>> boxes_;
};

// On Core Audio's thread: copy the addresses and post; never call the handler here.
OSStatus propertyListenerProc(AudioObjectID, std::uint32_t addressCount, const AudioPropertyAddress* addresses,
                              void* clientData) noexcept {
    try {
        auto box = ListenerRegistry::instance().find(clientData);
        if (!box) return 0;
        std::vector<AudioPropertyAddress> copy;
        if (addresses) copy.assign(addresses, addresses + addressCount);
        box->queue.post([box, copy = std::move(copy)] {
            if (box->active.load()) box->block(copy);
        });
    } catch (...) {
        // Nothing may cross back into Core Audio; a change lost to a failed allocation is dropped.
    }
    return 0;
}

// The removal of one registration, retried on the main queue until Core Audio accepts it.
class PropertyListenerRemoval : public std::enable_shared_from_this<PropertyListenerRemoval> {
public:
    PropertyListenerRemoval(AudioObjectID objectID, AudioPropertyAddress address, void* context,
                            AudioPropertyListenerAPI api, platform::Executor& queue)
        : objectID_(objectID), address_(address), context_(context), api_(std::move(api)), queue_(queue) {}

    void attemptRemoval() {
        if (!context_) return;
        const OSStatus status = api_.remove(objectID_, address_, &propertyListenerProc, context_);
        if (isReleasedStatus(status)) {
            ListenerRegistry::instance().erase(std::exchange(context_, nullptr));
            return;
        }
        platform::ConsoleLog::write("Harlune: AudioObjectRemovePropertyListener failed (" + decimal(status) +
                          "); retrying inactive listener");
        queue_.after(nextCleanupRetryDelay(attempt_), [self = shared_from_this()] { self->attemptRemoval(); });
    }

private:
    const AudioObjectID objectID_;
    const AudioPropertyAddress address_;
    void* context_;  // the registry token Core Audio holds; none once removed
    const AudioPropertyListenerAPI api_;
    platform::Executor& queue_;
    int attempt_ = 0;
};

}  // namespace

PropertyListenerCancel addPropertyListener(const AudioPropertyListenerAPI& api, platform::Executor& mainQueue,
                                           AudioObjectID object, AudioPropertyAddress address,
                                           PropertyListenerHandler handler) {
    auto box = std::make_shared<PropertyListenerBox>(mainQueue, std::move(handler));
    void* context = ListenerRegistry::instance().insert(box);
    const OSStatus status = api.add(object, address, &propertyListenerProc, context);
    if (status != platform::status::ok) {
        ListenerRegistry::instance().erase(context);
        platform::ConsoleLog::write("Harlune: AudioObjectAddPropertyListener failed (" + decimal(status) + ")");
        return [] {};
    }
    auto removal = std::make_shared<PropertyListenerRemoval>(object, address, context, api, mainQueue);
    return [box, removal] {
        if (!box->active.exchange(false)) return;
        removal->attemptRemoval();
    };
}

}  // namespace harlune
