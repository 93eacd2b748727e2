/*
 * Single-threaded tests of AtomicReference that play writer and reader in turn, so each release
 * falls on a known step. acquire() marks the current object as held by the reader, and store()
 * replaces it. A replaced object goes at once unless the reader holds it; then it waits in
 * retired() until a later store() or reclaimRetired() finds it no longer held. Tracked objects log
 * their ids as they die, which shows both the moment and the order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/RealtimeAtomicWrappers.h"

namespace harlune {
namespace {

// Records its own destruction, so a test sees exactly when and how often each object is released.
struct Tracked {
    Tracked(int id, std::vector<int>& destroyed) : id(id), destroyed(destroyed) {}
    ~Tracked() { destroyed.push_back(id); }
    int id;
    std::vector<int>& destroyed;
};

class AtomicReferenceTest : public ::testing::Test {
protected:
    std::shared_ptr<Tracked> make(int id) { return std::make_shared<Tracked>(id, destroyed); }

    std::vector<int> retiredIDs() const {
        std::vector<int> ids;
        for (const auto& entry : reference.retired()) ids.push_back(entry->id);
        return ids;
    }

    // Must stay declared before reference: members are destroyed in reverse order, and objects
    // released by the reference's destructor still write to this vector.
    std::vector<int> destroyed;
    AtomicReference<Tracked> reference;
};

TEST_F(AtomicReferenceTest, PublishingTheCurrentObjectAgainChangesNothing) {
    auto a = make(1);
    reference.store(a);
    reference.store(a);
    EXPECT_TRUE(retiredIDs().empty());
    EXPECT_EQ(a.use_count(), 2);  // the test's and the slot's
    EXPECT_EQ(reference.acquire(), a.get());
}

TEST_F(AtomicReferenceTest, KeepsOnlyWhatTheReaderHolds) {
    reference.store(make(1));
    EXPECT_EQ(reference.acquire()->id, 1);
    reference.store(make(2));
    // 1 was acquired, so it is retired; 2 never was, so replacing it destroys it right here.
    reference.store(make(3));
    EXPECT_EQ(retiredIDs(), std::vector<int>{1});
    EXPECT_EQ(destroyed, std::vector<int>{2});

    EXPECT_EQ(reference.acquire()->id, 3);
    reference.reclaimRetired();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

TEST_F(AtomicReferenceTest, WithdrawingTwiceRetiresNothingTheSecondTime) {
    reference.store(make(1));
    reference.acquire();
    reference.store(nullptr);
    reference.store(nullptr);
    EXPECT_EQ(retiredIDs(), std::vector<int>{1});
    // Acquiring from the empty slot also ends the reader's hold on 1, which lets the reclaim below
    // release it.
    EXPECT_EQ(reference.acquire(), nullptr);
    reference.reclaimRetired();
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(AtomicReferenceTest, EveryObjectIsDestroyedExactlyOnceEvenWhenPublishedAgain) {
    auto a = make(1);
    reference.store(a);
    EXPECT_EQ(reference.acquire(), a.get());
    reference.store(nullptr);  // a retired, held by the reader
    reference.store(a);        // a current and retired at once
    reference.store(make(2));  // a retired twice: one entry kept for the hazard
    EXPECT_EQ(retiredIDs(), std::vector<int>{1});
    a.reset();
    EXPECT_TRUE(destroyed.empty());

    EXPECT_EQ(reference.acquire()->id, 2);
    reference.store(make(3));
    EXPECT_EQ(destroyed, std::vector<int>{1});

    // The owner's shutdown: withdraw, forget the hazard, reclaim.
    reference.store(nullptr);
    // 3 was never acquired and goes at once, while 2 stays until the reader's hold is released.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 3}));
    reference.releaseHazard();
    reference.reclaimRetired();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 3, 2}));
    EXPECT_TRUE(retiredIDs().empty());
}

TEST(AtomicReference, DestructorReleasesEverythingOnce) {
    std::vector<int> destroyed;
    {
        AtomicReference<Tracked> reference(std::make_shared<Tracked>(1, destroyed));
        reference.acquire();
        reference.store(std::make_shared<Tracked>(2, destroyed));
        EXPECT_TRUE(destroyed.empty());
    }
    // The current object goes first, then the retired one the reader still held.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace harlune
