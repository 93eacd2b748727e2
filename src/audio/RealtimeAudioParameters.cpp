/*
 * Allocates the three cells and hands them over as one shared object, or gives null with nothing
 * leaked.
 */
#include "audio/RealtimeAudioParameters.h"

namespace harlune {

std::shared_ptr<RealtimeAudioParameters> RealtimeAudioParameters::make(float volume, bool muted) {
    auto volumeCell = AtomicFloat::make(volume);
    auto mutedCell = AtomicBool::make(muted);
    auto peakCell = AtomicFloat::make(0.0f);
    // Cells that were allocated are freed by their optionals on this return.
    if (!volumeCell || !mutedCell || !peakCell) return nullptr;
    return std::make_shared<RealtimeAudioParameters>(std::move(*volumeCell), std::move(*mutedCell),
                                                     std::move(*peakCell));
}

// In the initialisers each name means the parameter, not the member it hides.
RealtimeAudioParameters::RealtimeAudioParameters(AtomicFloat volume, AtomicBool muted,
                                                 AtomicFloat peak) noexcept
    : volume(std::move(volume)), muted(std::move(muted)), peak(std::move(peak)) {}

}  // namespace harlune
