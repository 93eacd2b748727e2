/*
 * Replaces the program's global allocation operators so that code can read the calling thread's
 * count before and after a stretch of work and compare the two.
 */
#include "platform/coreaudio/HeapCounter.h"

#include <cstdlib>
#include <new>

namespace {
// A block allocated on one thread and freed on another adds one to each thread's count.
thread_local std::uint64_t heapCalls = 0;
}

namespace harlune::platform::testsupport {

std::uint64_t heapCallsOnThisThread() {
    return heapCalls;
}

}  // namespace harlune::platform::testsupport

// The program's operator new and delete: malloc and free, counted per thread.
void* operator new(std::size_t size) {
    ++heapCalls;
    // malloc(0) may return null, which would be thrown as bad_alloc, so an empty request asks for
    // one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++heapCalls;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete(void* memory) noexcept {
    // Deleting null frees nothing and is not counted.
    if (memory) ++heapCalls;
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    ::operator delete(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}
