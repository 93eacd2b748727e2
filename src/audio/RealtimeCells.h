#pragma once

#include <atomic>

namespace harlune {

// The primitive cells that the main thread and the audio I/O thread share. Each is a small heap
// block touched with a single machine operation. Every operation accepts a null cell (one whose
// allocation failed) and then does nothing or returns 0, false or null.
//
// Float and flag cells need no ordering: each is read once per cycle and is independent of the
// others, so they use relaxed atomics. The one exception is a flag that announces other cells (the
// render's recovery request, which announces the oversized frame count): it is released and acquired. The pointer slot's exchanges, the reader's re-read of
// `current` and the writer's read of `inUse` are sequentially consistent: the single-hazard scheme
// relies on the reader's hazard store and the writer's exchange being seen in one order by both.
using FloatCell = std::atomic<float>;
using BoolCell = std::atomic<bool>;
static_assert(FloatCell::is_always_lock_free);
static_assert(BoolCell::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);

// One writer (main thread) publishes an object in `current`; one reader (I/O thread) records in
// `inUse` the object it last acquired, so the writer never frees it.
struct HRAtomicPointer {
    std::atomic<void*> current;
    std::atomic<void*> inUse;
};

FloatCell* cellFloatNew(float value) noexcept;
BoolCell* cellBoolNew(bool value) noexcept;
HRAtomicPointer* pointerSlotNew(void* initial) noexcept;
void cellFree(FloatCell* cell) noexcept;
void cellFree(BoolCell* cell) noexcept;
void cellFree(HRAtomicPointer* slot) noexcept;

inline float cellFloatLoad(const FloatCell* cell) noexcept {
    return cell ? cell->load(std::memory_order_relaxed) : 0.0f;
}

inline void cellFloatStore(FloatCell* cell, float value) noexcept {
    if (cell) cell->store(value, std::memory_order_relaxed);
}

inline bool cellBoolLoad(const BoolCell* cell) noexcept {
    return cell ? cell->load(std::memory_order_relaxed) : false;
}

inline void cellBoolStore(BoolCell* cell, bool value) noexcept {
    if (cell) cell->store(value, std::memory_order_relaxed);
}

// A flag that announces other cells: stored after them with release ordering and loaded before
// them with acquire ordering, so whoever sees it raised also sees what was written before it.
inline void cellBoolStoreRelease(BoolCell* cell, bool value) noexcept {
    if (cell) cell->store(value, std::memory_order_release);
}

inline bool cellBoolLoadAcquire(const BoolCell* cell) noexcept {
    return cell ? cell->load(std::memory_order_acquire) : false;
}

// Writer side: `current` is written only by the writer, so its own read needs no ordering.
inline void* pointerSlotLoad(const HRAtomicPointer* slot) noexcept {
    return slot ? slot->current.load(std::memory_order_relaxed) : nullptr;
}

inline void* pointerSlotExchange(HRAtomicPointer* slot, void* object) noexcept {
    return slot ? slot->current.exchange(object, std::memory_order_seq_cst) : nullptr;
}

// Reader side: publish what was read as the hazard, then check it is still current. If the writer
// replaced it in between, it may already be freed, so the reader gets null for this cycle.
inline void* pointerSlotAcquire(HRAtomicPointer* slot) noexcept {
    if (!slot) return nullptr;
    void* const seen = slot->current.load(std::memory_order_seq_cst);
    slot->inUse.exchange(seen, std::memory_order_seq_cst);
    return slot->current.load(std::memory_order_seq_cst) == seen ? seen : nullptr;
}

inline void* pointerSlotInUse(const HRAtomicPointer* slot) noexcept {
    return slot ? slot->inUse.load(std::memory_order_seq_cst) : nullptr;
}

inline void pointerSlotRelease(HRAtomicPointer* slot) noexcept {
    if (slot) slot->inUse.exchange(nullptr, std::memory_order_seq_cst);
}

}  // namespace harlune
