/*
 * Creates both cells through requireCell, so construction either yields two usable cells or ends
 * the program.
 */
#include "audio/MasterAudioParameters.h"

namespace harlune {

namespace {
constexpr const char* allocationFailure = "Failed to allocate master audio atomics";
}

MasterAudioParameters::MasterAudioParameters()
    : gain(requireCell(AtomicFloat::make(1.0f), allocationFailure)),
      muted(requireCell(AtomicBool::make(false), allocationFailure)) {}

}  // namespace harlune
