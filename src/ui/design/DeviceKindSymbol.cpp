/*
 * Maps each kind of output device to the name of the symbol drawn for it.
 */
#include "ui/design/DeviceKindSymbol.h"

namespace harlune::ui {

QString deviceKindSymbol(OutputDeviceKind kind) {
    switch (kind) {
        case OutputDeviceKind::builtIn: return QStringLiteral("laptopcomputer");
        case OutputDeviceKind::bluetooth: return QStringLiteral("headphones");
        case OutputDeviceKind::usb: return QStringLiteral("cable.connector");
        case OutputDeviceKind::display: return QStringLiteral("display");
        case OutputDeviceKind::airPlay: return QStringLiteral("airplayaudio");
        case OutputDeviceKind::virtualDevice: return QStringLiteral("rectangle.connected.to.line.below");
        case OutputDeviceKind::other: return QStringLiteral("hifispeaker.fill");
    }
    // The switch has no default, so a compiler can warn about an unhandled kind; a value outside
    // the enumerators gets the same speaker as other.
    return QStringLiteral("hifispeaker.fill");
}

}  // namespace harlune::ui
