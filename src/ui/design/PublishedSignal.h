#pragma once

#include <QObject>

#include "platform/dispatch/Subscription.h"

namespace harlune::ui {

// The one bridge from a model's published values to the widgets. A PublishedSignal belongs to the
// widget that follows the value and lives as long as it: changed() is emitted once when it is
// connected, with the current value in place, and again after every later assignment. Views never
// poll; they redraw from what this delivers.
class PublishedSignal : public QObject {
    Q_OBJECT

public:
    // Calls `handler(value)` now and after every assignment of `published` (a Published or a
    // ReadOnlyPublished), until `receiver` is destroyed. Main thread only.
    template <class Publisher, class Handler>
    static PublishedSignal* connect(Publisher& published, QObject* receiver, Handler handler) {
        auto* signal = new PublishedSignal(receiver);
        QObject::connect(signal, &PublishedSignal::changed, receiver,
                         [&published, handler] { handler(published.value()); });
        signal->subscription_ = published.subscribe([signal](const auto&) { emit signal->changed(); });
        return signal;
    }

signals:
    void changed();

private:
    explicit PublishedSignal(QObject* receiver);

    platform::Subscription subscription_;
};

}  // namespace harlune::ui
