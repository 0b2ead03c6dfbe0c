// Activity counters over the four levels and the temperature registration.
#include <gtest/gtest.h>

#include <ostream>

#include "core/threads.h"
#include "ship/counters.h"
#include "store_fixture.h"

namespace {

// Checks how activity counts climb and fall through ship, mega chunk, super chunk and chunk. A
// chunk counts its active blocks, while a higher level counts only the children whose own count is
// above zero, so a step travels upward only when a count leaves or reaches zero. Tests place cells
// with Put, move the counts through Increment and Decrement or the registration calls, and read
// the result along one cell's path with Counts. The later tests tie the counts to a block's flag
// bit, component and damage state.
class CounterTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The mutex is global while SetUp runs before every test, so the function-local static limits
    // the initialisation to one run per process.
    static const bool initialised = InitMutex(&TempListMutex, MutexPlain) == ThreadSuccess;
    (void)initialised;
  }

  // The counts of one kind along a cell's path: ship, mega, super, chunk.
  struct PathCounts {
    int ship, mega, super, chunk;
    // EXPECT_EQ compares whole paths through this operator, so one check covers four levels at
    // once.
    bool operator==(const PathCounts& o) const {
      return ship == o.ship && mega == o.mega && super == o.super && chunk == o.chunk;
    }
    // gtest finds this by argument lookup and prints the four counts by name when a comparison
    // fails.
    friend std::ostream& operator<<(std::ostream& out, const PathCounts& p) {
      return out << "{ship " << p.ship << ", mega " << p.mega << ", super " << p.super << ", chunk " << p.chunk << "}";
    }
  };
  // Follows the tables down by index without testing for a missing level, so the cell must have
  // been Put before its counts are read.
  PathCounts Counts(ActivityKind kind, int x, int y, int z) {
    CellIndices at = CellIndicesOf(x, y, z);
    MegaChunk& m = MegaChunkTable(ship_)[at.mega];
    SuperChunk& s = SuperChunkTable(m)[at.super];
    Chunk& c = ChunkTable(s)[at.chunk];
    return PathCounts{ActivityCount(ship_.counters, kind), ActivityCount(m.counters, kind),
                      ActivityCount(s.counters, kind), ActivityCount(c.counters, kind)};
  }
  void Increment(ActivityKind kind, int x, int y, int z) {
    CellIndices at = CellIndicesOf(x, y, z);
    EXPECT_EQ(1, IncrementActivity(kind, at.mega, at.super, at.chunk, ship_));
  }
  // The expected 1 means the indices were accepted, not that a count fell: a decrement on an empty
  // chunk returns 1 too.
  void Decrement(ActivityKind kind, int x, int y, int z) {
    CellIndices at = CellIndicesOf(x, y, z);
    EXPECT_EQ(1, DecrementActivity(kind, at.mega, at.super, at.chunk, ship_));
  }
};

// Cells chosen to share or split each level: a and b share a chunk, c shares only the super
// chunk with a, d only the mega chunk, e is in another mega chunk.
constexpr int A[3] = {1111, 1111, 1111};
// The digit that differs from A decides where the paths part: units pick the block, tens the
// chunk, hundreds the super chunk and thousands the mega chunk.
constexpr int B[3] = {1112, 1111, 1111};
constexpr int C[3] = {1121, 1111, 1111};
constexpr int D[3] = {1211, 1111, 1111};
constexpr int E[3] = {2111, 1111, 1111};

TEST_F(CounterTest, SequencesOverAllFourLevelsForEveryKind) {
  // The five cells are stored first so that their counters exist. Each kind then returns to zero
  // at the end of its pass, which lets the next kind start from the same state.
  for (const int* cell : {A, B, C, D, E}) Put(cell[0], cell[1], cell[2]);
  for (ActivityKind kind : {ActivityTemp, ActivityRmv, ActivityAnim, ActivityDmg}) {
    SCOPED_TRACE(kind);
    Increment(kind, A[0], A[1], A[2]);
    EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(kind, A[0], A[1], A[2]));
    Increment(kind, B[0], B[1], B[2]);  // same chunk: only the chunk rises
    EXPECT_EQ((PathCounts{1, 1, 1, 2}), Counts(kind, A[0], A[1], A[2]));
    Increment(kind, C[0], C[1], C[2]);  // another chunk of the same super chunk
    EXPECT_EQ((PathCounts{1, 1, 2, 1}), Counts(kind, C[0], C[1], C[2]));
    Increment(kind, D[0], D[1], D[2]);  // another super chunk of the same mega chunk
    EXPECT_EQ((PathCounts{1, 2, 1, 1}), Counts(kind, D[0], D[1], D[2]));
    Increment(kind, E[0], E[1], E[2]);  // another mega chunk
    EXPECT_EQ((PathCounts{2, 1, 1, 1}), Counts(kind, E[0], E[1], E[2]));

    Decrement(kind, B[0], B[1], B[2]);
    // B was the chunk's second block, so only the chunk falls, from 2 to 1. The 2s above it are
    // the mega chunks of A and E, the super chunks of A and D, and the chunks of A and C.
    EXPECT_EQ((PathCounts{2, 2, 2, 1}), Counts(kind, A[0], A[1], A[2]));
    Decrement(kind, E[0], E[1], E[2]);
    // E was alone in its mega chunk, so its three lower levels empty and the ship loses one active
    // mega chunk, going from 2 to 1.
    EXPECT_EQ((PathCounts{1, 0, 0, 0}), Counts(kind, E[0], E[1], E[2]));
    Decrement(kind, D[0], D[1], D[2]);
    EXPECT_EQ((PathCounts{1, 1, 2, 1}), Counts(kind, A[0], A[1], A[2]));
    Decrement(kind, C[0], C[1], C[2]);
    EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(kind, A[0], A[1], A[2]));
    Decrement(kind, A[0], A[1], A[2]);
    EXPECT_EQ((PathCounts{0, 0, 0, 0}), Counts(kind, A[0], A[1], A[2]));
  }
  // A decrement that climbed one level too far would meet a zero count and leave this warning.
  EXPECT_EQ(std::string::npos, Log().find("already at zero"));
}

TEST_F(CounterTest, DecrementAtZeroStopsWithAWarningAndKeepsTheParent) {
  Put(A[0], A[1], A[2]);
  Put(C[0], C[1], C[2]);
  Increment(ActivityDmg, C[0], C[1], C[2]);
  // The walk has to stop at the empty chunk. If it went on upward, it would take away the counts
  // that C holds in the shared super chunk, mega chunk and ship.
  Decrement(ActivityDmg, A[0], A[1], A[2]);  // chunk of A holds nothing
  EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(ActivityDmg, C[0], C[1], C[2]));
  EXPECT_EQ((PathCounts{1, 1, 1, 0}), Counts(ActivityDmg, A[0], A[1], A[2]));
  EXPECT_NE(std::string::npos, Log().find("WARN: Activity counter already at zero"));
}

TEST_F(CounterTest, CountWrapsInItsLowTenBitsAndKeepsTheHighBits) {
  Put(A[0], A[1], A[2]);
  CellIndices at = CellIndicesOf(A[0], A[1], A[2]);
  Chunk& chunk = ChunkTable(SuperChunkTable(MegaChunkTable(ship_)[at.mega])[at.super])[at.chunk];
  // 1023 fills the low ten bits, giving 0xABFF. A plain add would carry into bit 10 and give
  // 0xAC00, but the count must wrap to 0 with 0xA800 left intact.
  chunk.counters.animCount = 0xA800 | 1023;
  Increment(ActivityAnim, A[0], A[1], A[2]);
  EXPECT_EQ(0xA800, chunk.counters.animCount);
}

TEST_F(CounterTest, TempRegistrationFollowsTheBlocksBit) {
  Block* a = Put(A[0], A[1], A[2]);
  Block* b = Put(B[0], B[1], B[2]);
  CellIndices at = CellIndicesOf(A[0], A[1], A[2]);
  CellIndices bt = CellIndicesOf(B[0], B[1], B[2]);
  RegisterTempUnstable(at.mega, at.super, at.chunk, at.block, ship_);
  EXPECT_NE(0, a->flags & TempUnStable);
  EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(ActivityTemp, A[0], A[1], A[2]));
  // The flag bit on the block guards the count, so a second registration adds nothing.
  RegisterTempUnstable(at.mega, at.super, at.chunk, at.block, ship_);  // already set
  EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(ActivityTemp, A[0], A[1], A[2]));
  // B shares A's chunk, so an unregister that ignored B's clear bit would wrongly take A's count
  // down to 0.
  UnregisterTempUnstable(bt.mega, bt.super, bt.chunk, bt.block, ship_);  // never set
  EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(ActivityTemp, A[0], A[1], A[2]));
  RegisterTempUnstableAt(B[0], B[1], B[2], ship_);
  EXPECT_NE(0, b->flags & TempUnStable);
  EXPECT_EQ((PathCounts{1, 1, 1, 2}), Counts(ActivityTemp, A[0], A[1], A[2]));
  UnregisterTempUnstable(at.mega, at.super, at.chunk, at.block, ship_);
  UnregisterTempUnstable(bt.mega, bt.super, bt.chunk, bt.block, ship_);
  EXPECT_EQ(0, a->flags & TempUnStable);
  EXPECT_EQ((PathCounts{0, 0, 0, 0}), Counts(ActivityTemp, A[0], A[1], A[2]));
}

TEST_F(CounterTest, ComponentRulesForAnimatedAndRemovable) {
  EXPECT_TRUE(IsAnimatedComponent(SingleAnimComponent));
  EXPECT_TRUE(IsAnimatedComponent(FrameComponent));
  EXPECT_TRUE(IsAnimatedComponent(FirstFrameComponent));  // next record is a frame
  EXPECT_FALSE(IsAnimatedComponent(CubeComponent));
  EXPECT_FALSE(IsAnimatedComponent(0));
  EXPECT_FALSE(IsAnimatedComponent(60000));
  EXPECT_TRUE(IsRemovableComponent(RemovableComponent));
  EXPECT_FALSE(IsRemovableComponent(CubeComponent));
  EXPECT_FALSE(IsRemovableComponent(60000));
}

TEST_F(CounterTest, UnregisterBlockListsUndoesEveryKindOfTheOldContent) {
  // The block's own content decides what is undone: this one is animated and damaged and gets its
  // temperature bit below, while B is only removable.
  Put(A[0], A[1], A[2], SingleAnimComponent, SteelMaterial, Damaged);
  Put(B[0], B[1], B[2], RemovableComponent);
  CellIndices at = CellIndicesOf(A[0], A[1], A[2]);
  CellIndices bt = CellIndicesOf(B[0], B[1], B[2]);
  RegisterTempUnstable(at.mega, at.super, at.chunk, at.block, ship_);
  Increment(ActivityAnim, A[0], A[1], A[2]);
  Increment(ActivityDmg, A[0], A[1], A[2]);
  Increment(ActivityRmv, B[0], B[1], B[2]);
  UnregisterBlockLists(at.mega, at.super, at.chunk, at.block, ship_);
  UnregisterBlockLists(bt.mega, bt.super, bt.chunk, bt.block, ship_);
  // Reading A's path is enough for both blocks, since B lies in the same chunk. A kind left behind
  // shows as a count above zero, and one undone twice shows in the log.
  for (ActivityKind kind : {ActivityTemp, ActivityRmv, ActivityAnim, ActivityDmg})
    EXPECT_EQ((PathCounts{0, 0, 0, 0}), Counts(kind, A[0], A[1], A[2])) << kind;
  EXPECT_EQ(std::string::npos, Log().find("already at zero"));
}

TEST_F(CounterTest, CoordinateFormsCheckTheGrid) {
  IncrementDmgCountersAt(10000, 0, 0, ship_);
  EXPECT_NE(std::string::npos, Log().find("Block get attempt outside bounds"));
  Put(A[0], A[1], A[2]);
  IncrementRmvCountersAt(A[0], A[1], A[2], ship_);
  EXPECT_EQ((PathCounts{1, 1, 1, 1}), Counts(ActivityRmv, A[0], A[1], A[2]));
  // This form takes table indices, not coordinates. With ten mega chunks per axis the valid ones
  // are 0 to 999, so 1000 is refused with 0.
  EXPECT_EQ(0, IncrementActivity(ActivityRmv, 1000, 0, 0, ship_));
}

}  // namespace

