#pragma once

#include <memory>
#include <mutex>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TimerQueue.h"

class QObject;
class QTimer;

namespace harlune::ui {

// The application's main queue on Qt's event loop: work runs on the thread of the
// QCoreApplication (which must exist before the executor is made), one item at a time, in due-time
// then submission order. post, after and every may be called from any thread; the executor is
// made and destroyed on the main thread, and work still queued when it goes is dropped.
class QtEventLoopExecutor final : public platform::Executor {
public:
    QtEventLoopExecutor();
    ~QtEventLoopExecutor() override;

    QtEventLoopExecutor(const QtEventLoopExecutor&) = delete;
    QtEventLoopExecutor& operator=(const QtEventLoopExecutor&) = delete;

    // The process's main queue, made on first use and kept until the process ends.
    static QtEventLoopExecutor& main();

    platform::TimePoint now() const override;

protected:
    void schedule(platform::TimePoint due, platform::Work work,
                  std::shared_ptr<platform::TimerHandle::State> state) override;

private:
    void runDue();
    void rearm();

    std::mutex mutex_;
    platform::TimerQueue queue_;
    std::unique_ptr<QObject> context_;  // lives on the main thread; queued calls die with it
    QTimer* timer_;                     // child of context_
};

}  // namespace harlune::ui
