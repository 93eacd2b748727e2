/*
 * Tests the atomic cells behind the realtime audio parameters, from the bare functions through the
 * owning wrappers to the classes built on them. A missing cell is met in three ways: reads give
 * zero and writes do nothing, make() yields nothing, and constructors that can't do without their
 * cells end the program with a message. ScopedAllocationFailure lets a given number of cells
 * through and then refuses, which picks the cell that fails.
 */
#include "audio/RealtimeAtomicWrappers.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/MasterAudioParameters.h"
#include "audio/OutputGainRamp.h"
#include "audio/RealtimeAudioParameters.h"
#include "audio/SessionRender.h"
#include "audio/support/RealtimeChecks.h"

namespace harlune {
namespace {

using test::ScopedAllocationFailure;

TEST(RealtimeCells, NullCellsReadZeroAndIgnoreWrites) {
    cellFloatStore(nullptr, 2.0f);
    cellBoolStore(nullptr, true);
    EXPECT_EQ(cellFloatLoad(nullptr), 0.0f);
    EXPECT_FALSE(cellBoolLoad(nullptr));
    // With no slot there is no previous pointer to hand back, and the new one is stored nowhere.
    EXPECT_EQ(pointerSlotExchange(nullptr, this), nullptr);
    EXPECT_EQ(pointerSlotAcquire(nullptr), nullptr);
    EXPECT_EQ(pointerSlotInUse(nullptr), nullptr);
    pointerSlotRelease(nullptr);
    cellFree(static_cast<FloatCell*>(nullptr));
}

TEST(RealtimeCells, WrappersYieldNothingWhenTheCellCannotBeAllocated) {
    // Without an argument the guard refuses from the first cell on, and both calls below fail
    // under the same guard.
    ScopedAllocationFailure failure;
    EXPECT_FALSE(AtomicFloat::make(1.0f));
    EXPECT_FALSE(AtomicBool::make(true));
}

TEST(RealtimeCells, ValuesRoundTripAndMovedFromCellsReadZero) {
    auto volume = AtomicFloat::make(0.25f);
    auto muted = AtomicBool::make(true);
    ASSERT_TRUE(volume && muted);
    EXPECT_EQ(volume->value(), 0.25f);
    EXPECT_TRUE(muted->value());
    volume->setValue(0.5f);
    muted->setValue(false);
    EXPECT_EQ(volume->value(), 0.5f);
    EXPECT_FALSE(muted->value());

    // The move hands over the cell with its 0.5 and leaves volume as a wrapper without one.
    AtomicFloat moved = std::move(*volume);
    EXPECT_EQ(moved.value(), 0.5f);
    EXPECT_EQ(volume->value(), 0.0f);
    volume->setValue(3.0f);  // no cell: does nothing
    EXPECT_EQ(volume->value(), 0.0f);
}

TEST(RealtimeAudioParameters, StartsAtTheGivenValuesWithPeakZero) {
    auto parameters = RealtimeAudioParameters::make(1.0f, false);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->volume.value(), 1.0f);
    EXPECT_FALSE(parameters->muted.value());
    EXPECT_EQ(parameters->peak.value(), 0.0f);

    MasterAudioParameters master;
    EXPECT_EQ(master.gain.value(), 1.0f);
    EXPECT_FALSE(master.muted.value());
}

TEST(RealtimeAudioParameters, YieldsNothingWhenAnyCellCannotBeAllocated) {
    // With 2, volume and muted are made and peak fails, and the result must still be null, not a
    // partly filled object.
    for (int succeeding : {0, 1, 2}) {  // volume, muted, peak
        SCOPED_TRACE(succeeding);
        ScopedAllocationFailure failure(succeeding);
        EXPECT_EQ(RealtimeAudioParameters::make(1.0f, false), nullptr);
    }
}

// EXPECT_DEATH runs each block in a child process and matches its error output, so the test
// program itself survives the aborts.
TEST(RealtimeCellsDeathTest, MissingCellsThatTheEngineNeedsStopTheProgram) {
    EXPECT_DEATH(
        {
            ScopedAllocationFailure failure;
            MasterAudioParameters master;
        },
        "Failed to allocate master audio atomics");
    EXPECT_DEATH(
        {
            ScopedAllocationFailure failure;
            AtomicReference<int> reference;
        },
        "Failed to allocate HRAtomicPointer");
    EXPECT_DEATH(
        {
            ScopedAllocationFailure failure;
            OutputGainRamp ramp(1.0f);
        },
        "Failed to allocate output gain");
    // Parameters and master are made before the guard, so its one permitted allocation goes to
    // SessionRender's own first cell.
    EXPECT_DEATH(
        {
            auto parameters = RealtimeAudioParameters::make(1.0f, false);
            auto master = std::make_shared<MasterAudioParameters>();
            ScopedAllocationFailure failure(1);  // the rendering flag, then not the request flag
            SessionRender render(parameters, master);
        },
        "Failed to allocate session render atomics");
}

}  // namespace
}  // namespace harlune
