#pragma once

#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

namespace harlune::ui {

// Qt's own X connection and the major opcode of the server's XInput extension, whose events the
// panel's watches read. Qt asked for the extension when it opened the connection, so reading the
// answer costs no round trip.
struct X11Input {
    xcb_connection_t* connection;
    std::uint8_t opcode;

    // None where Qt does not draw on an X server (Wayland, the offscreen platform) or that server
    // has no XInput extension.
    static std::optional<X11Input> ofQt();
};

}  // namespace harlune::ui
