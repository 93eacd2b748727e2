#include "ui/panel/X11ButtonPlaces.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "ui/panel/X11Input.h"

namespace harlune::ui {

namespace {

// Qt reads the places in whole pixels.
bool samePixel(std::int32_t a, std::int32_t b) { return (a >> 16) == (b >> 16); }

}  // namespace

std::unique_ptr<X11ButtonPlaces> X11ButtonPlaces::start() {
    const auto input = X11Input::ofQt();
    if (!input) return nullptr;
    return std::unique_ptr<X11ButtonPlaces>(new X11ButtonPlaces(input->opcode));
}

X11ButtonPlaces::X11ButtonPlaces(std::uint8_t inputOpcode)
    : inputOpcode_(inputOpcode), compressedBefore_(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents)) {
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ButtonPlaces::~X11ButtonPlaces() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, compressedBefore_);
}

bool X11ButtonPlaces::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((generic->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != inputOpcode_) return false;
    switch (generic->event_type) {
        case XCB_INPUT_ENTER:
        case XCB_INPUT_LEAVE: {  // only a pointer with a place of its own crosses windows
            const auto* crossing = static_cast<const xcb_input_enter_event_t*>(message);
            pointers_[crossing->deviceid] = {crossing->root_x, crossing->root_y};
            return false;
        }
        case XCB_INPUT_MOTION:
        case XCB_INPUT_BUTTON_PRESS:
        case XCB_INPUT_BUTTON_RELEASE: break;
        default: return false;
    }
    // The same layout for the three. Only a pointer's own events are placed: the devices that move
    // it report theirs too, under their own ids, neither held back with the pointer's nor read by Qt
    // for a place; and a pointer that has not yet crossed into a window here has no known place.
    auto* event = static_cast<xcb_input_button_press_event_t*>(message);
    const auto pointer = pointers_.find(event->deviceid);
    if (pointer == pointers_.end()) return false;
    if (event->event_type == XCB_INPUT_MOTION) {
        pointer->second = {event->root_x, event->root_y};
        return false;
    }
    const Place place = pointer->second;
    if (samePixel(event->root_x, place.x) && samePixel(event->root_y, place.y)) return false;
    event->event_x += place.x - event->root_x;
    event->event_y += place.y - event->root_y;
    event->root_x = place.x;
    event->root_y = place.y;
    return false;  // on to Qt, at its place
}

}  // namespace harlune::ui
