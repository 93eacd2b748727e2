#pragma once

namespace harlune {

// The kind of an output device, for the panel's icons. `virtualDevice` stands for the kind the
// panel calls virtual (the word itself is reserved in C++).
enum class OutputDeviceKind { builtIn, bluetooth, usb, display, airPlay, virtualDevice, other };

}  // namespace harlune
