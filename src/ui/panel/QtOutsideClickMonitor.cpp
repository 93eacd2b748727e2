#include "ui/panel/QtOutsideClickMonitor.h"

#include <memory>

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

#include "ui/panel/StatusItemPlacement.h"
#include "ui/panel/X11PressWatch.h"

namespace harlune::ui {

namespace {

// Reports the moments the application stops being active.
std::optional<platform::Subscription> installOnActivation(OutsideClickMonitor::Handler handler) {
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

}  // namespace

std::optional<platform::Subscription> QtOutsideClickMonitor::install(Handler handler) {
    std::shared_ptr<X11PressWatch> watch = X11PressWatch::start([handler](const X11PressWatch::Press& press) {
        if (!onOwnWindow(press.at) && !isOwnWindow(press.window)) {
            handler({press.at, StatusItemPlacement::timestampNow()});
        }
    });
    if (!watch) return installOnActivation(std::move(handler));
    return platform::Subscription([watch = std::move(watch)]() mutable { watch.reset(); });
}

// Qt makes the tray icon a top-level window that bypasses the window manager, and the tray
// embeds it; the application's own windows are all managed, or popups.
bool QtOutsideClickMonitor::onOwnWindow(QPoint point) {
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (isOwn(*window) && window->frameGeometry().contains(point)) return true;
    }
    return false;
}

bool QtOutsideClickMonitor::isOwnWindow(WId id) {
    if (id == 0) return false;
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (!window->handle() || window->winId() != id) continue;
        while (const QWindow* parent = window->parent()) window = parent;
        return isOwn(*window);
    }
    return false;
}

bool QtOutsideClickMonitor::isOwn(const QWindow& topLevel) {
    return topLevel.isVisible() && !topLevel.flags().testFlag(Qt::BypassWindowManagerHint);
}

}  // namespace harlune::ui
