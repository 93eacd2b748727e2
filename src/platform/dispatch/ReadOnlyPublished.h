#pragma once

#include <utility>

#include "platform/dispatch/Published.h"
#include "platform/dispatch/Subscription.h"

namespace harlune::platform {

// A published value that only `Owner` may assign, because assigning it has effects the owner
// applies or guarantees it keeps (an order, a save). Anyone may read and observe it.
template <class T, class Owner>
class ReadOnlyPublished {
public:
    explicit ReadOnlyPublished(T initial = T{}) : published_(std::move(initial)) {}

    const T& value() const { return published_.value(); }
    const T& operator()() const { return published_.value(); }
    Subscription subscribe(typename Published<T>::Observer observer) { return published_.subscribe(std::move(observer)); }

private:
    friend Owner;
    void set(T value) { published_.set(std::move(value)); }

    Published<T> published_;
};

}  // namespace harlune::platform
