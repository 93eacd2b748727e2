/*
 * Replaces the global allocation functions and intercepts mutex locks, so that tests can count
 * what real-time threads do and make allocations fail on demand. The forms of operator new end in
 * allocate() and those of operator delete in release(), which tally into process-wide atomics when
 * the calling thread is marked as real-time. Failures are driven by two thread-local numbers that
 * ScopedAllocationFailure sets and later puts back, so one thread's failures do not touch another.
 */
#include "audio/support/RealtimeChecks.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::test {

namespace {

// These are constant-initialised, so allocations made by static constructors elsewhere find them
// ready. Relaxed increments are enough because each is a plain tally that orders no other data.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> deallocations{0};
std::atomic<std::uint64_t> mutexLocks{0};
constexpr int neverFail = -1;
// Above 0 it counts down the allocations still to succeed, at 0 failing has started, and neverFail
// switches the mechanism off.
thread_local int allocationsBeforeFailure = neverFail;
thread_local int failuresLeft = ScopedAllocationFailure::allOfThem;  // once failing starts

// The tally comes first, so an allocation that is made to fail still counts. With 1 succeeding and
// 1 failing, the first call lowers the countdown to 0, the second uses up the one failure and
// returns null, and the third finds none left, switches failing off and goes through.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
    if (platform::isRealtimeThread()) allocations.fetch_add(1, std::memory_order_relaxed);
    if (allocationsBeforeFailure == 0) {
        if (failuresLeft == ScopedAllocationFailure::allOfThem) return nullptr;
        if (failuresLeft > 0) {
            --failuresLeft;
            return nullptr;
        }
        allocationsBeforeFailure = neverFail;
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    // operator new must return a non-null pointer even for 0 bytes, whereas malloc(0) may return
    // null, which would pass for a failure.
    if (size == 0) size = 1;
    // malloc covers alignments up to max_align_t. Larger powers of two meet the demands of
    // posix_memalign, and free() accepts the blocks of both.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* block = allocate(size, alignment)) return block;
    throw std::bad_alloc();
}

void release(void* block) noexcept {
    // Deleting null frees nothing, so it is not counted as a deallocation.
    if (!block) return;
    if (platform::isRealtimeThread()) deallocations.fetch_add(1, std::memory_order_relaxed);
    std::free(block);
}

constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

// The three loads are separate, so the result is one consistent picture only while no real-time
// thread is running.
RealtimeViolations realtimeViolations() noexcept {
    return {allocations.load(), deallocations.load(), mutexLocks.load()};
}

// GoogleTest finds this function through the argument's namespace and prints the counts by name
// when a comparison fails.
void PrintTo(const RealtimeViolations& violations, std::ostream* out) {
    *out << "{allocations " << violations.allocations << ", deallocations " << violations.deallocations
         << ", mutex locks " << violations.mutexLocks << "}";
}

void resetRealtimeViolations() noexcept {
    allocations = 0;
    deallocations = 0;
    mutexLocks = 0;
}

// Keeping the earlier values lets scopes nest: the outer countdown resumes where it stood. The
// numbers are thread-local, so the scope has to end on the thread that opened it.
ScopedAllocationFailure::ScopedAllocationFailure(int succeeding, int failing) noexcept
    : previousSucceeding_(allocationsBeforeFailure), previousFailing_(failuresLeft) {
    allocationsBeforeFailure = succeeding;
    failuresLeft = failing;
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
    allocationsBeforeFailure = previousSucceeding_;
    failuresLeft = previousFailing_;
}

}  // namespace harlune::test

using harlune::test::allocate;
using harlune::test::allocateOrThrow;
using harlune::test::plain;
using harlune::test::release;

void* operator new(std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

// Size and alignment are ignored in the forms below, because free() needs neither.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

// Linked with -Wl,--wrap=pthread_mutex_lock: every lock taken by code of this binary comes here.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
// The linker sends calls of pthread_mutex_lock here and binds the __real_ name to the original.
// The attempt is counted before the lock is taken, so waiting or failing makes no difference.
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (harlune::platform::isRealtimeThread()) harlune::test::mutexLocks.fetch_add(1, std::memory_order_relaxed);
    return __real_pthread_mutex_lock(mutex);
}
