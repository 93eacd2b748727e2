#pragma once

#include <cstdint>

namespace harlune::platform::testsupport {

// How many times the calling thread has allocated or freed through operator new and delete in
// this test program (HeapCounter.cpp replaces them), so that a test can prove a thread quiet.
std::uint64_t heapCallsOnThisThread();

}  // namespace harlune::platform::testsupport
