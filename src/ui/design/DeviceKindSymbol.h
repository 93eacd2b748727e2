#pragma once

#include <QString>

#include "devices/OutputDeviceKind.h"

namespace harlune::ui {

// The symbol that stands for a kind of output device ("laptopcomputer", "headphones", ...).
QString deviceKindSymbol(OutputDeviceKind kind);

}  // namespace harlune::ui
