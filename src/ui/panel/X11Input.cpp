/*
 * Finds the X connection Qt already holds and the XInput opcode that tells the extension's events
 * apart on it.
 */
#include "ui/panel/X11Input.h"

#include <QGuiApplication>

#include <xcb/xinput.h>

namespace harlune::ui {

std::optional<X11Input> X11Input::ofQt() {
    if (QGuiApplication::platformName() != "xcb") return std::nullopt;
    auto* application = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = application ? application->connection() : nullptr;
    if (!connection) return std::nullopt;
    // The reply belongs to xcb's cache for this connection, so it is read here and not freed.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
    if (!input || !input->present) return std::nullopt;
    return X11Input{connection, input->major_opcode};
}

}  // namespace harlune::ui
