#include "ui/design/QtEventLoopExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace harlune::ui {

QtEventLoopExecutor::QtEventLoopExecutor() : context_(std::make_unique<QObject>()) {
    context_->moveToThread(QCoreApplication::instance()->thread());
    timer_ = new QTimer(context_.get());
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { runDue(); });
}

QtEventLoopExecutor::~QtEventLoopExecutor() {
    context_.reset();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

QtEventLoopExecutor& QtEventLoopExecutor::main() {
    static auto* executor = new QtEventLoopExecutor();
    return *executor;
}

platform::TimePoint QtEventLoopExecutor::now() const {
    return platform::MonotonicClock::now();
}

void QtEventLoopExecutor::schedule(platform::TimePoint due, platform::Work work,
                                   std::shared_ptr<platform::TimerHandle::State> state) {
    {
        std::lock_guard lock(mutex_);
        queue_.push(due, std::move(work), std::move(state));
    }
    // The timer belongs to the main thread: re-arm it at once there (as a repeating timer does on
    // every run), from any other thread by a queued call.
    if (QThread::currentThread() == context_->thread()) {
        rearm();
    } else {
        QMetaObject::invokeMethod(context_.get(), [this] { rearm(); }, Qt::QueuedConnection);
    }
}

void QtEventLoopExecutor::runDue() {
    // Only what is due now: work posted while running waits for the next turn of the event loop,
    // so a chain of posts cannot starve input and painting.
    const platform::TimePoint limit = now();
    for (;;) {
        std::unique_lock lock(mutex_);
        auto next = queue_.popDue(limit);
        lock.unlock();
        if (!next) break;
        next->second.work();
    }
    rearm();
}

void QtEventLoopExecutor::rearm() {
    std::optional<platform::TimePoint> due;
    {
        std::lock_guard lock(mutex_);
        due = queue_.nextDue();
    }
    if (!due) {
        timer_->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now());
    timer_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
}

}  // namespace harlune::ui
