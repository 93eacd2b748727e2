#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dispatch/Executor.h"

namespace harlune::platform {

// Work ordered by due time, then by submission. Not thread-safe: the loops guard it.
class TimerQueue {
public:
    struct Item {
        Work work;
        std::shared_ptr<TimerHandle::State> state;
    };

    void push(TimePoint due, Work work, std::shared_ptr<TimerHandle::State> state);
    // Removes and returns the earliest uncancelled item due at or before `limit`, with its due time.
    std::optional<std::pair<TimePoint, Item>> popDue(TimePoint limit);
    // Due time of the earliest uncancelled item.
    std::optional<TimePoint> nextDue();
    std::size_t pendingCount();
    void clear();

private:
    void dropCancelled();

    std::map<std::pair<TimePoint, std::uint64_t>, Item> items_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace harlune::platform
