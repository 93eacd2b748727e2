#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/FatalError.h"
#include "audio/RealtimeCells.h"

namespace harlune {

// An owning handle on one float or flag cell. Creating one can fail (the cell could not be
// allocated); a moved-from handle holds no cell and reads as 0 or false.
template <class T>
class AtomicValue {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, bool>);
    using Cell = std::atomic<T>;

public:
    static std::optional<AtomicValue> make(T initial) noexcept {
        Cell* cell = nullptr;
        if constexpr (std::is_same_v<T, float>) {
            cell = cellFloatNew(initial);
        } else {
            cell = cellBoolNew(initial);
        }
        if (!cell) return std::nullopt;
        return AtomicValue(cell);
    }

    AtomicValue(AtomicValue&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {}
    AtomicValue& operator=(AtomicValue&& other) noexcept {
        std::swap(storage_, other.storage_);
        return *this;
    }
    AtomicValue(const AtomicValue&) = delete;
    AtomicValue& operator=(const AtomicValue&) = delete;
    ~AtomicValue() { cellFree(storage_); }

    T value() const noexcept {
        if constexpr (std::is_same_v<T, float>) {
            return cellFloatLoad(storage_);
        } else {
            return cellBoolLoad(storage_);
        }
    }

    void setValue(T value) noexcept {
        if constexpr (std::is_same_v<T, float>) {
            cellFloatStore(storage_, value);
        } else {
            cellBoolStore(storage_, value);
        }
    }

    // For a flag that announces the values of other cells: stored after them, loaded before them.
    void setValueReleasing(T value) noexcept
        requires std::is_same_v<T, bool>
    {
        cellBoolStoreRelease(storage_, value);
    }

    T valueAcquiring() const noexcept
        requires std::is_same_v<T, bool>
    {
        return cellBoolLoadAcquire(storage_);
    }

private:
    explicit AtomicValue(Cell* storage) noexcept : storage_(storage) {}

    Cell* storage_;
};

using AtomicFloat = AtomicValue<float>;
using AtomicBool = AtomicValue<bool>;

// For cells the program cannot run without: a failed allocation stops it with the message.
template <class T>
AtomicValue<T> requireCell(std::optional<AtomicValue<T>> cell, std::string_view failureMessage) {
    if (!cell) fatalError(failureMessage);
    return std::move(*cell);
}

// Publishes immutable objects from the main thread to one audio I/O thread. The slot holds a raw
// pointer; ownership stays here on the main thread as shared_ptrs, one for the published object
// and one per retired object. The same object can be published and retired at once (published
// again after a withdrawal), which is why ownership is shared rather than unique. A retired object
// is released only once the reader's hazard no longer names it, so every release runs on the main
// thread and the reader never frees anything.
template <class T>
class AtomicReference {
public:
    explicit AtomicReference(std::shared_ptr<T> initial = nullptr)
        : storage_(pointerSlotNew(initial.get())), current_(std::move(initial)) {
        if (!storage_) fatalError("Failed to allocate HRAtomicPointer");
    }

    AtomicReference(const AtomicReference&) = delete;
    AtomicReference& operator=(const AtomicReference&) = delete;

    // Ignores the hazard: only once the reader can no longer run.
    ~AtomicReference() {
        pointerSlotExchange(storage_, nullptr);
        current_.reset();
        retired_.clear();
        cellFree(storage_);
    }

    // Main thread: publish an object, or null to withdraw. Publishing the current object again
    // only reclaims.
    void store(std::shared_ptr<T> object) {
        if (object.get() == pointerSlotLoad(storage_)) {
            reclaimRetired();
            return;
        }
        pointerSlotExchange(storage_, object.get());
        if (current_) retired_.push_back(std::move(current_));
        current_ = std::move(object);
        reclaimRetired();
    }

    // Main thread: release every retired object except the one the reader may still hold (the
    // first entry equal to its hazard).
    void reclaimRetired() {
        void* const hazard = pointerSlotInUse(storage_);
        std::shared_ptr<T> kept;
        for (auto& entry : retired_) {
            if (!kept && hazard && entry.get() == hazard) kept = std::move(entry);
        }
        retired_.clear();
        if (kept) retired_.push_back(std::move(kept));
    }

    // Main thread, once the reader has stopped: forget the reader's hazard so that the next
    // reclaim releases everything retired.
    void releaseHazard() noexcept { pointerSlotRelease(storage_); }

    // I/O thread, once per cycle: the published object, or null (nothing published, or a publish
    // raced this call). The object stays valid at least until the next acquire.
    T* acquire() noexcept { return static_cast<T*>(pointerSlotAcquire(storage_)); }

    const std::vector<std::shared_ptr<T>>& retired() const noexcept { return retired_; }

private:
    HRAtomicPointer* storage_;
    std::shared_ptr<T> current_;
    std::vector<std::shared_ptr<T>> retired_;
};

}  // namespace harlune
