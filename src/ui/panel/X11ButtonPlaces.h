#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <QAbstractNativeEventFilter>

namespace harlune::ui {

// Puts each mouse-button press and release that the X server reports to this application where
// the pointer was when the button went down or up: where the events before it left the pointer.
//
// The server can report a button event at a later place. A window manager that takes a click
// through a synchronous grab (openbox does, to focus the window) holds back the events that come
// until it replays the press, and those are then reported where the pointer is by that time. A tap
// whose release and next move come together (as a remote-desktop client sends them) arrives as
// the press, the release where the move went, and the move: the release lies outside the control
// that had the press, and the second click of a double tap lies wholly elsewhere. The pointer
// moves only with a motion or crossing event to the window it is in or that holds it, in the
// server's order with the button events; so a button event reported away from where the last of
// these left the pointer took place there, and is moved there before Qt reads it.
//
// That needs every motion event: Qt drops a motion event for a later one in its queue, even across
// a button event, which would leave a press reported where no motion led. So the filter turns that
// compression off. Each event is read as it comes: no request to the server is made.
//
// Main thread only.
class X11ButtonPlaces final : public QAbstractNativeEventFilter {
public:
    // None where Qt does not draw on an X server or that server has no XInput extension.
    static std::unique_ptr<X11ButtonPlaces> start();
    ~X11ButtonPlaces() override;

    X11ButtonPlaces(const X11ButtonPlaces&) = delete;
    X11ButtonPlaces& operator=(const X11ButtonPlaces&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit X11ButtonPlaces(std::uint8_t inputOpcode);

    // Where the pointer is in the server's root window, in its 16.16 fixed-point numbers.
    struct Place {
        std::int32_t x;
        std::int32_t y;
    };

    std::uint8_t inputOpcode_;
    bool compressedBefore_;
    std::map<std::uint16_t, Place> pointers_;  // by the device of the pointer
};

}  // namespace harlune::ui
