#pragma once

#include <functional>
#include <memory>

#include "ui/panel/OutsideClickMonitor.h"

namespace harlune::ui::testsupport {

// An outside-click monitor the test clicks through by hand. The controller owns the monitor, so
// what the test reads lives in a record they share.
class FakeOutsideClickMonitor final : public OutsideClickMonitor {
public:
    struct Record {
        int installs = 0;
        int live = 0;  // installed and not yet ended
        bool refuse = false;  // install reports that it cannot watch
        Handler handler;
        std::function<void()> onInstall;  // runs as install is called, before it returns

        // A mouse-down outside the application, as the monitor reports it; false while none listens.
        bool click(QPoint location, double timestamp) {
            if (!handler) return false;
            const Handler running = handler;  // the report may end the subscription
            running({location, timestamp});
            return true;
        }
    };

    std::shared_ptr<Record> record = std::make_shared<Record>();

    std::optional<platform::Subscription> install(Handler handler) override {
        if (record->onInstall) record->onInstall();
        if (record->refuse) return std::nullopt;
        ++record->installs;
        ++record->live;
        record->handler = std::move(handler);
        return platform::Subscription([record = record] {
            --record->live;
            record->handler = nullptr;
        });
    }
};

}  // namespace harlune::ui::testsupport
