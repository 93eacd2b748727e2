/*
 * Gives the target cell and previousGain the same starting value.
 */
#include "audio/OutputGainRamp.h"

namespace harlune {

OutputGainRamp::OutputGainRamp(float gain)
    : target(requireCell(AtomicFloat::make(gain), "Failed to allocate output gain")), previousGain(gain) {}

}  // namespace harlune
