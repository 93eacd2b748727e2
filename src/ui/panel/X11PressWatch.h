#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QPoint>

namespace harlune::ui {

// Every mouse-button press on the X display, whichever client's window it lands on (but the
// wheel's turns, which X reports as presses too): XInput 2 raw button presses selected on the root
// window of Qt's own X connection, read by a native event filter on Qt's event loop. Raw events
// reach the client even while another client grabs the pointer (the window manager moving a
// window), since Qt speaks XInput 2.2.
//
// A raw event says which button went down but not where: each press is reported with the
// pointer's position read from the X server as the event is handled (one request and its answer,
// as QCursor::pos() makes). It is read then, not later, so that the press is judged before the
// events it causes: the same press reaching the tray icon, or closing one of this application's
// menus. By then the pointer may have left the place of the press (a quick tap and move come
// together), so each press also carries the application's window the pointer was in when the
// button went down, as the crossing events of Qt's windows read before the press tell; they come
// in the same stream as the raw events, in the server's order.
//
// Main thread only; reports stop when the watch is destroyed, which may happen inside a report.
class X11PressWatch final : public QAbstractNativeEventFilter {
public:
    struct Press {
        QPoint at;  // the pointer as the press is handled, in Qt's global coordinates
        // The X window of this application's that the pointer was in as the button went down;
        // 0: none, or not known (the pointer has not crossed into or out of one since the start).
        std::uint32_t window = 0;
    };
    using Handler = std::function<void(const Press&)>;

    // None where Qt does not draw on an X server (Wayland, the offscreen platform) or that server
    // has no XInput extension.
    static std::unique_ptr<X11PressWatch> start(Handler onPress);
    ~X11PressWatch() override;

    X11PressWatch(const X11PressWatch&) = delete;
    X11PressWatch& operator=(const X11PressWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11PressWatch(Handler onPress, void* connection, std::uint32_t root, std::uint8_t inputOpcode);
    void selectPresses(bool on);

    Handler onPress_;
    void* connection_;  // xcb_connection_t, Qt's
    std::uint32_t root_;
    std::uint8_t inputOpcode_;
    std::uint32_t pointerWindow_ = 0;
};

}  // namespace harlune::ui
