#include "ui/panel/X11PressWatch.h"

#include <QCoreApplication>
#include <QCursor>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "ui/panel/X11Input.h"

namespace harlune::ui {

namespace {

constexpr std::uint32_t firstWheelButton = 4;
constexpr std::uint32_t lastWheelButton = 7;

}  // namespace

std::unique_ptr<X11PressWatch> X11PressWatch::start(Handler onPress) {
    const auto input = X11Input::ofQt();
    if (!input) return nullptr;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(input->connection)).data->root;
    return std::unique_ptr<X11PressWatch>(new X11PressWatch(std::move(onPress), input->connection, root, input->opcode));
}

X11PressWatch::X11PressWatch(Handler onPress, void* connection, std::uint32_t root, std::uint8_t inputOpcode)
    : onPress_(std::move(onPress)), connection_(connection), root_(root), inputOpcode_(inputOpcode) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    selectPresses(true);
}

X11PressWatch::~X11PressWatch() {
    selectPresses(false);
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The selection is this connection's for the root window and the master devices; Qt's own root
// window selection is for all devices, a separate one that this leaves alone.
void X11PressWatch::selectPresses(bool on) {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS} : 0};
    xcb_input_xi_select_events(connection, root_, 1, &selection.header);
    xcb_flush(connection);
}

bool X11PressWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != inputOpcode_) return false;
    switch (event->event_type) {
        // Qt's windows: Qt handles them as well.
        case XCB_INPUT_ENTER:
            pointerWindow_ = static_cast<const xcb_input_enter_event_t*>(message)->event;
            return false;
        case XCB_INPUT_LEAVE:
            if (pointerWindow_ == static_cast<const xcb_input_leave_event_t*>(message)->event) pointerWindow_ = 0;
            return false;
        case XCB_INPUT_RAW_BUTTON_PRESS: break;
        default: return false;
    }
    // X reports a turn of the wheel as a press of buttons 4 to 7: no press of the user's.
    const auto* press = static_cast<const xcb_input_raw_button_press_event_t*>(message);
    if (press->detail >= firstWheelButton && press->detail <= lastWheelButton) return true;
    // The handler may end this watch: nothing of it is touched afterwards.
    const Handler onPress = onPress_;
    onPress({QCursor::pos(), pointerWindow_});
    return true;  // Qt selects no raw events and has no use for them
}

}  // namespace harlune::ui
