/*
 * Holds a cancel callback and runs it at most once, whether through cancel(), destruction or
 * assignment of another token; an empty callback means there is nothing left to end.
 */
#pragma once

#include <functional>
#include <utility>

namespace harlune::platform {

// Token returned by a subscription: ends it when cancelled or destroyed. Move-only.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }

    // A moved-from std::function may still hold its target, so the source is emptied explicitly;
    // otherwise both tokens could cancel.
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        // Emptied before the call, so a callback that reaches this token again finds nothing to
        // run.
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

}  // namespace harlune::platform
