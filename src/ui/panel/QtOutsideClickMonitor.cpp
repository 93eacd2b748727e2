#include "ui/panel/QtOutsideClickMonitor.h"

#include <memory>

#include <QCursor>
#include <QGuiApplication>
#include <QObject>

#include "ui/panel/StatusItemPlacement.h"

namespace harlune::ui {

std::optional<platform::Subscription> QtOutsideClickMonitor::install(Handler handler) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return std::nullopt;
    // The connection's context dies with the subscription, so no report arrives after it ends.
    auto context = std::make_shared<QObject>();
    QObject::connect(application, &QGuiApplication::applicationStateChanged, context.get(),
                     [handler = std::move(handler)](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) return;
                         handler({QCursor::pos(), StatusItemPlacement::timestampNow()});
                     });
    return platform::Subscription([context = std::move(context)]() mutable { context.reset(); });
}

}  // namespace harlune::ui
