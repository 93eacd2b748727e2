#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/RealtimeAtomicWrappers.h"

namespace harlune {
namespace {

struct Published {
    static constexpr unsigned intact = 0x600dcafe;
    ~Published() { check = 0; }
    unsigned check = intact;
};

// A writer that publishes and reclaims as fast as it can against a reader that acquires as fast
// as it can: the reader must never get an object the writer has already released (the sanitizers
// see any use after free) and must get a live object at least some of the time.
TEST(AtomicReferenceThreaded, TheReaderNeverGetsAReleasedObject) {
    AtomicReference<Published> reference(std::make_shared<Published>());
    constexpr int acquisitions = 200000;
    std::atomic<bool> reading{true};
    int intact = 0;
    int damaged = 0;
    std::thread reader([&] {
        for (int i = 0; i < acquisitions; ++i) {
            if (const Published* object = reference.acquire()) {
                (object->check == Published::intact ? intact : damaged) += 1;
            }
        }
        reading = false;
    });
    while (reading) reference.store(std::make_shared<Published>());
    reader.join();
    EXPECT_EQ(damaged, 0);
    EXPECT_GT(intact, 0);
}

}  // namespace
}  // namespace harlune
