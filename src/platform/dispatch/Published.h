#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/Subscription.h"

namespace harlune::platform {

// An observable value of a main-thread model object. set() stores the value and then notifies
// every subscriber with it, on every assignment (equal values included). subscribe() delivers the
// current value at once. Subscribers may subscribe, unsubscribe or set again while being notified;
// a subscriber removed during a notification is not called after its removal.
template <class T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}

    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    // Walks the list in place rather than a copy of it, so that a set allocates nothing for the
    // observers (the meter clock sets every 33 ms). Observers subscribed meanwhile wait for the next
    // assignment; those removed meanwhile are only marked, and dropped once no set is running.
    void set(T newValue) {
        value_ = std::move(newValue);
        const T sent = value_;  // each observer sees this assignment even if one of them sets again
        const auto list = observers_;  // an observer may destroy this object
        ++list->notifying;
        for (std::size_t i = 0, count = list->entries.size(); i < count; ++i) {
            Entry& entry = *list->entries[i];
            if (entry.active) entry.observer(sent);
        }
        if (--list->notifying == 0) std::erase_if(list->entries, [](const auto& entry) { return !entry->active; });
    }

    Subscription subscribe(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
        observers_->entries.push_back(entry);
        std::weak_ptr<List> list = observers_;
        Subscription subscription([list, weakEntry = std::weak_ptr<Entry>(entry)] {
            auto entry = weakEntry.lock();
            if (!entry) return;
            entry->active = false;
            auto observers = list.lock();
            if (observers && observers->notifying == 0) std::erase(observers->entries, entry);
        });
        const T current = value_;
        entry->observer(current);
        return subscription;
    }

private:
    struct Entry {
        Observer observer;
        bool active;
    };
    struct List {
        std::vector<std::shared_ptr<Entry>> entries;
        int notifying = 0;  // sets running, nested ones included
    };

    T value_{};
    std::shared_ptr<List> observers_ = std::make_shared<List>();
};

}  // namespace harlune::platform
