/*
 * Allocates and frees the shared cells, reporting a failed allocation as null instead of throwing.
 */
#include "audio/RealtimeCells.h"

#include <new>

namespace harlune {

FloatCell* cellFloatNew(float value) noexcept {
    return new (std::nothrow) FloatCell(value);
}

BoolCell* cellBoolNew(bool value) noexcept {
    return new (std::nothrow) BoolCell(value);
}

HRAtomicPointer* pointerSlotNew(void* initial) noexcept {
    auto* slot = new (std::nothrow) HRAtomicPointer;
    if (!slot) return nullptr;
    // Relaxed stores are enough here because no other thread has the slot yet.
    slot->current.store(initial, std::memory_order_relaxed);
    slot->inUse.store(nullptr, std::memory_order_relaxed);
    return slot;
}

void cellFree(FloatCell* cell) noexcept {
    // Deleting null does nothing, so a moved-from handle can pass its empty pointer.
    delete cell;
}

void cellFree(BoolCell* cell) noexcept {
    delete cell;
}

void cellFree(HRAtomicPointer* slot) noexcept {
    delete slot;
}

}  // namespace harlune
