#pragma once

#include <chrono>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace harlune::ui::testsupport {

// Sends a left-button mouse event at `x`, `y` of `widget`, as the desktop would deliver it.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, bool buttonHeld) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = buttonHeld ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF at) { sendMouse(widget, QEvent::MouseButtonPress, at, true); }
inline void drag(QWidget* widget, QPointF at) { sendMouse(widget, QEvent::MouseMove, at, true); }
inline void release(QWidget* widget, QPointF at) { sendMouse(widget, QEvent::MouseButtonRelease, at, false); }

inline void key(QWidget* widget, int keyCode) {
    QKeyEvent event(QEvent::KeyPress, keyCode, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Runs Qt's event loop until `done` holds or `limit` passes; true when it holds.
inline bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Shows `window` and waits until it is the active window, so that its widgets can take focus.
inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return runEventsUntil([&] { return window.isActiveWindow(); });
}

// A wheel turned by `angle` (120 is one notch up) over `widget`; answers whether it took the turn.
inline bool wheel(QWidget* widget, int angle) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// A wheel turned by `angle` over the middle of `widget` as the desktop delivers it: a widget that
// does not take the turn passes it to the one holding it, up to the window (Qt passes on only the
// turns that come from the desktop, not those a test sends). Answers who took it, if anyone.
inline QWidget* wheelPassedUp(QWidget* widget, int angle) {
    QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    for (QWidget* under = widget; under; under = under->parentWidget()) {
        QWheelEvent event(at, global, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        event.ignore();
        if (QApplication::sendEvent(under, &event) && event.isAccepted()) return under;
        if (under->isWindow() || under->testAttribute(Qt::WA_NoMousePropagation)) break;
        at += under->pos();
    }
    return nullptr;
}

}  // namespace harlune::ui::testsupport
