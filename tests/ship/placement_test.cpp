// Placement, removal, raw writes and visibility classes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/threads.h"
#include "placement_fixture.h"
#include "ship/counters.h"
#include "ship/lighting.h"
#include "ship/placement.h"

namespace {

// The counters on the path to one cell, outermost level first. CountsAt fills them by position, so
// the order of the fields matters.
struct LevelCounts {
  uint16_t ship, mega, super, chunk;
};

// The tables are followed without null checks, so the cell's chunk must already be allocated by a
// placement, a raw write or EnsureChunkAllocated. It stays allocated after a removal, which lets
// tests read the zero counts.
LevelCounts CountsAt(Ship& ship, int x, int y, int z, ActivityKind kind) {
  CellIndices at = CellIndicesOf(x, y, z);
  MegaChunk& m = MegaChunkTable(ship)[at.mega];
  SuperChunk& s = SuperChunkTable(m)[at.super];
  Chunk& c = ChunkTable(s)[at.chunk];
  return {ActivityCount(ship.counters, kind), ActivityCount(m.counters, kind),
          ActivityCount(s.counters, kind), ActivityCount(c.counters, kind)};
}

// One expected value fits all four levels only while the ship holds at most one block of the kind.
// With two in the same chunk, the chunk would count 2 and the levels above it 1.
void ExpectCounts(Ship& ship, int x, int y, int z, ActivityKind kind, uint16_t expected) {
  LevelCounts counts = CountsAt(ship, x, y, z, kind);
  EXPECT_EQ(expected, counts.ship) << "kind " << int(kind);
  EXPECT_EQ(expected, counts.mega) << "kind " << int(kind);
  EXPECT_EQ(expected, counts.super) << "kind " << int(kind);
  EXPECT_EQ(expected, counts.chunk) << "kind " << int(kind);
}

}  // namespace

TEST_F(PlacementTest, PlacingIntoAnEmptyShipAllocatesTheLevelsAndRegistersTheBlock) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 1234, 5678, 9012, ship_));
  CellRef cell;
  ASSERT_EQ(BlockFound, FindCellSilent(ship_, 1234, 5678, 9012, &cell));
  ASSERT_NE(nullptr, cell.graphic);
  EXPECT_EQ(Intact, BlockStateOf(cell.block->flags));
  // The temperature and the TempUnStable flag come from the placement: MakeBlock passes in 123 and
  // does not set the flag.
  EXPECT_EQ(WrittenTemperature, cell.block->temperature);
  EXPECT_TRUE(cell.block->flags & TempUnStable);
  EXPECT_EQ(Cube, cell.block->component);
  EXPECT_EQ(FacePlusY, BlockFacingOf(cell.block->flags));
  ExpectCounts(ship_, 1234, 5678, 9012, ActivityTemp, 1);
  EXPECT_EQ(1234, cell.graphic->x);
  EXPECT_EQ(5678, cell.graphic->y);
  EXPECT_EQ(9012, cell.graphic->z);
  EXPECT_EQ(1, cell.graphic->lightRecordId);
  // The placed cell itself is classified (a lone block is seen).
  EXPECT_EQ(Visible, VisibilityOf(*cell.graphic));
}

TEST_F(PlacementTest, PlacingOutsideTheGridIsRefused) {
  // Valid coordinates run from 0 to 9999, so 10000 is the first one refused.
  EXPECT_EQ(0, PlaceBlock(MakeBlock(Cube), 10000, 5, 5, ship_));
  EXPECT_NE(std::string::npos, Log().find("Block place attempt outside bounds"));
  // The refusal comes before any allocation: mega chunk 0 still has no super chunk table.
  EXPECT_EQ(nullptr, SuperChunkTable(MegaChunkTable(ship_)[0]));
}

// There is no field for the temperature count, because each replacement leaves exactly one
// registered block and the test expects 1 in each case.
struct ReplaceCase {
  const char* name;
  Block old;
  Block replacement;
  uint16_t anim, rmv, dmg;  // counts after the replacement
};

// The cases share one cell, and each ends with a removal that brings the counts back to 0 for the
// next. If a replacement only registered the new block, "plain over animated" would leave the
// animation count at 1 instead of 0, and the temperature count of the chunk would reach 2.
TEST_F(PlacementTest, ReplacingUnregistersTheOldContentFirst) {
  // FirstFrame counts as animated although its own kind is "block", because the component after it
  // is an animation frame. Replacing a spinner with it therefore takes the count from 1 to 0 and
  // back to 1.
  const ReplaceCase cases[] = {
      {"plain over plain", MakeBlock(Cube), MakeBlock(Panel), 0, 0, 0},
      {"animated over plain", MakeBlock(Cube), MakeBlock(Spinner), 1, 0, 0},
      {"plain over animated", MakeBlock(Spinner), MakeBlock(Cube), 0, 0, 0},
      {"first frame over animated", MakeBlock(Spinner), MakeBlock(FirstFrame), 1, 0, 0},
      {"type 9 over plain", MakeBlock(Cube), MakeBlock(Removable), 0, 1, 0},
      {"plain over type 9", MakeBlock(Removable), MakeBlock(Cube), 0, 0, 0},
      {"damaged over intact", MakeBlock(Cube), MakeBlock(Cube, Steel, Damaged), 0, 0, 1},
      {"intact over damaged", MakeBlock(Cube, Steel, Damaged), MakeBlock(Cube), 0, 0, 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(1, PlaceBlock(c.old, 500, 500, 500, ship_));
    ASSERT_EQ(1, PlaceBlock(c.replacement, 500, 500, 500, ship_));
    ExpectCounts(ship_, 500, 500, 500, ActivityTemp, 1);
    ExpectCounts(ship_, 500, 500, 500, ActivityAnim, c.anim);
    ExpectCounts(ship_, 500, 500, 500, ActivityRmv, c.rmv);
    ExpectCounts(ship_, 500, 500, 500, ActivityDmg, c.dmg);
    ASSERT_EQ(1, RemoveBlock(500, 500, 500, ship_));
    for (ActivityKind kind : {ActivityTemp, ActivityAnim, ActivityRmv, ActivityDmg})
      ExpectCounts(ship_, 500, 500, 500, kind, 0);
  }
  // Final counts of zero would not reveal an attempt to lower a count that was already zero, so
  // the log is searched as well.
  EXPECT_EQ(std::string::npos, Log().find("already at zero"));
}

TEST_F(PlacementTest, WriteBlockStoresOnlyDamagedOrIntactAndChecksItsIndices) {
  // WriteBlock does not allocate levels, so the chunk has to exist before the first write.
  ASSERT_EQ(1, EnsureChunkAllocated(10, 10, 10, ship_));
  CellIndices at = CellIndicesOf(10, 10, 10);
  const struct {
    uint8_t state, stored;
  } states[] = {{Empty, Intact}, {Damaged, Damaged}, {Intact, Intact}, {3, Intact}};
  for (const auto& s : states) {
    Block block = MakeBlock(Cube);
    // The state bits are set directly so that the value 3 can be tried too. TempUnStable is set on
    // purpose, to show below that the write clears it.
    block.flags = static_cast<uint8_t>((block.flags & ~BlockStateMask) | s.state | TempUnStable);
    // WriteBlock registers the new block but leaves the old one to its caller. Without this call,
    // the damaged block of the second pass would still be counted in the third, giving a damage
    // count of 1 where 0 is expected.
    UnregisterBlockLists(at.mega, at.super, at.chunk, at.block, ship_);
    ASSERT_EQ(1, WriteBlock(block, at.mega, at.super, at.chunk, at.block, ship_));
    CellRef cell = Cell(10, 10, 10);
    EXPECT_EQ(s.stored, BlockStateOf(cell.block->flags)) << int(s.state);
    EXPECT_FALSE(cell.block->flags & TempUnStable);
    EXPECT_EQ(WrittenTemperature, cell.block->temperature);
    ExpectCounts(ship_, 10, 10, 10, ActivityDmg, s.stored == Damaged ? 1 : 0);
  }
  // Indices run from 0 to 999 at each level, so 1000 is refused for the mega chunk and for the
  // block. Index 999 is in range, but that mega chunk has no super chunks.
  EXPECT_EQ(0, WriteBlock(MakeBlock(Cube), 1000, 0, 0, 0, ship_));
  EXPECT_EQ(0, WriteBlock(MakeBlock(Cube), 0, 0, 0, 1000, ship_));
  EXPECT_EQ(0, WriteBlock(MakeBlock(Cube), 999, 0, 0, 0, ship_));  // no such level
}

// Unlike WriteBlock, SetBlockRaw takes the old block off the counters itself. The second damaged
// write goes from 1 to 0 and back to 1, not up to 2.
TEST_F(PlacementTest, RawWritesOverDamagedBlocksKeepTheDamageCountBalanced) {
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube, Steel, Damaged), 20, 20, 20, ship_));
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube, Steel, Damaged), 20, 20, 20, ship_));
  ExpectCounts(ship_, 20, 20, 20, ActivityDmg, 1);
  // Only the component changes here: the block stays damaged, so that count holds at 1 while the
  // animation count rises from 0 to 1.
  ASSERT_EQ(1, SetBlockComponent(Spinner, 20, 20, 20, ship_));
  ExpectCounts(ship_, 20, 20, 20, ActivityDmg, 1);
  ExpectCounts(ship_, 20, 20, 20, ActivityAnim, 1);
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 20, 20, 20, ship_));
  ExpectCounts(ship_, 20, 20, 20, ActivityDmg, 0);
  ExpectCounts(ship_, 20, 20, 20, ActivityAnim, 0);
  // The chunk at x = 21 exists, since it also holds x = 20, but the cell is empty, and a component
  // can only be set on a present block.
  EXPECT_EQ(0, SetBlockComponent(Cube, 21, 20, 20, ship_));  // nothing there
  EXPECT_EQ(0, SetBlockComponent(Cube, 10000, 20, 20, ship_));
}

TEST_F(PlacementTest, RemovingAnAbsentBlockReturnsZeroSilentlyWithoutTheLock) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 100, 100, 100, ship_));
  // The log is started again so that messages from the placement above cannot affect the searches
  // for ERR and WARN.
  InitErrorLog();
  // This thread holds WorldMutex while another one removes, so a removal that took the lock for an
  // absent block would be stuck until the unlock below.
  LockMutex(&WorldMutex);
  auto removal = std::async(std::launch::async, [&] {
    // Two kinds of absence are tried: an empty cell in an allocated chunk, and a cell whose levels
    // were never allocated. The factor 10 keeps the results apart: a sum of 1 blames the first
    // call, 10 the second.
    return RemoveBlock(101, 100, 100, ship_) + 10 * RemoveBlock(5000, 5000, 5000, ship_);
  });
  bool finished = removal.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The unlock must come before removal.get(). If the removal is waiting for the lock, get() would
  // otherwise block forever and the test would hang instead of failing.
  UnlockMutex(&WorldMutex);
  EXPECT_TRUE(finished) << "the removal of an absent block waited for WorldMutex";
  EXPECT_EQ(0, removal.get());
  EXPECT_EQ(std::string::npos, Log().find("ERR"));
  EXPECT_EQ(std::string::npos, Log().find("WARN"));
  // A position outside the grid also returns 0, but unlike an absent block it is logged.
  EXPECT_EQ(0, RemoveBlock(10000, 0, 0, ship_));
  EXPECT_NE(std::string::npos, Log().find("Block place attempt outside bounds"));
}

TEST_F(PlacementTest, RemovalClearsTheCellAndItsCounters) {
  // A damaged spinner is registered for temperature, animation and damage at once, so one removal
  // has to clear three counts.
  Block damaged = MakeBlock(Spinner, Steel, Damaged);
  ASSERT_EQ(1, PlaceBlock(damaged, 300, 300, 300, ship_));
  CellRef cell = Cell(300, 300, 300);
  // The bitmap is allocated on the heap and belongs to the cell's graphic detail from here on. The
  // removal must take it away, which the null check below confirms.
  EnsureGraphicDetail(cell.graphic)->damageBits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
  ASSERT_EQ(1, RemoveBlock(300, 300, 300, ship_));
  // An empty cell is still found and filled in, because the removal clears the block but keeps the
  // levels around it. The checks below depend on that.
  EXPECT_EQ(EmptyBlock, FindCellSilent(ship_, 300, 300, 300, &cell));
  EXPECT_EQ(0, cell.block->flags);
  EXPECT_EQ(0, cell.block->component);
  EXPECT_EQ(0, cell.block->material);
  EXPECT_EQ(nullptr, GraphicDetailOf(cell.graphic)->damageBits);
  EXPECT_EQ(nullptr, cell.graphic->lights);
  // A removed block's cell goes back to the unclassified value, not to Visible or NotVisible.
  EXPECT_EQ(ErrorVisible, VisibilityOf(*cell.graphic));
  for (ActivityKind kind : {ActivityTemp, ActivityAnim, ActivityRmv, ActivityDmg})
    ExpectCounts(ship_, 300, 300, 300, kind, 0);
  EXPECT_EQ(0, RemoveBlock(300, 300, 300, ship_));
}

// The cube stands halfway between two lamps, so its list holds one entry from each. Light offsets
// run from the lit cell to the source: 5000 - 5003 = -3 and 5006 - 5003 = 3. Once the first lamp
// is gone, only the entry with dx 3 may remain.
TEST_F(PlacementTest, RemovingAnEmitterStripsOnlyItsOwnEntries) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 5000, 5000, 5000, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 5006, 5000, 5000, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5003, 5000, 5000, ship_));
  GraphicBlock* lit = Cell(5003, 5000, 5000).graphic;
  ASSERT_EQ(2, LightCountOf(*lit));
  ASSERT_EQ(1, RemoveBlock(5000, 5000, 5000, ship_));
  ASSERT_EQ(1, LightCountOf(*lit));
  EXPECT_EQ(3, lit->lights[0].dx);
  // A lamp lights its own cell too, with offset 0. The removed lamp, 6 cells away, must have left
  // this list as well.
  GraphicBlock* other = Cell(5006, 5000, 5000).graphic;
  ASSERT_EQ(1, LightCountOf(*other));
  EXPECT_EQ(0, other->lights[0].dx);
}

// Here the lamp is placed first, so the cubes must collect its light when they are placed. A
// source 10 cells away is gathered, one 16 cells away is not.
TEST_F(PlacementTest, APlacedBlockGathersTheLightOfNearbySources) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 5000, 5000, 5000, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5000, 5010, 5000, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5000, 5016, 5000, ship_));  // out of range
  GraphicBlock* lit = Cell(5000, 5010, 5000).graphic;
  ASSERT_EQ(1, LightCountOf(*lit));
  // The offset is the source minus the lit cell: 5000 - 5010 = -10.
  EXPECT_EQ(-10, lit->lights[0].dy);
  EXPECT_EQ(200, lit->lights[0].r);
  EXPECT_EQ(0, LightCountOf(*Cell(5000, 5016, 5000).graphic));
  // Replacing the lamp with a plain block takes its light away.
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5000, 5000, 5000, ship_));
  // The lamp's entry must leave both the cube's list and the list of the cell where the lamp
  // stood.
  EXPECT_EQ(0, LightCountOf(*lit));
  EXPECT_EQ(0, LightCountOf(*Cell(5000, 5000, 5000).graphic));
}

// --- Visibility ---------------------------------------------------------------------------

struct VisibilityCase {
  const char* name;
  uint16_t neighbour;
  // This is the material of the neighbours; the centre is a steel cube in each case.
  uint16_t material;
  uint8_t photoMode;
  int neighbours;     // how many of the six faces are covered
  bool centreFirst;   // the centre placed before its neighbours
  uint8_t expected;
};

// Six opaque full cubes hide the centre, and one open face is enough to show it. Panels and glass
// cover only in part, which gives MaybeVisible. In photo mode glass no longer covers, so the same
// six glass cubes leave the centre Visible.
TEST_F(PlacementTest, VisibilityFollowsTheSixNeighbours) {
  const VisibilityCase cases[] = {
      {"lone", Cube, Steel, 0, 0, true, Visible},
      {"five cubes", Cube, Steel, 0, 5, false, Visible},
      {"six cubes, centre last", Cube, Steel, 0, 6, false, NotVisible},
      {"six cubes, centre first", Cube, Steel, 0, 6, true, NotVisible},
      {"six panels", Panel, Steel, 0, 6, false, MaybeVisible},
      {"six glass cubes", Cube, Glass, 0, 6, false, MaybeVisible},
      {"six glass cubes in photo mode", Cube, Glass, 1, 6, false, Visible},
      {"six windows", Window, Steel, 0, 6, false, Visible},
  };
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  int base = 100;
  for (const VisibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set before the placements, because the class is worked out as blocks are placed
    // and nothing recomputes it later in this test.
    Options.PhotoMode = c.photoMode;
    // The centres stand at x = 110, 120 and so on up to 180. Each case reaches only one cell to
    // either side, so leftovers from one case never touch the next.
    base += 10;
    // With the centre placed first, it starts out Visible and the neighbours' placements must
    // update it; placed last, it is classified by its own placement.
    if (c.centreFirst) {
      ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), base, 50, 50, ship_));
    }
    // The first entries of steps are used, so with five neighbours the face towards z - 1 stays
    // open.
    for (int i = 0; i < c.neighbours; ++i)
      ASSERT_EQ(1, PlaceBlock(MakeBlock(c.neighbour, c.material), base + steps[i][0],
                              50 + steps[i][1], 50 + steps[i][2], ship_));
    if (!c.centreFirst) {
      ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), base, 50, 50, ship_));
    }
    EXPECT_EQ(c.expected, VisibilityAt(base, 50, 50));
  }
}

// Checks that an old class does not outlive its block. The cell goes from NotVisible to
// ErrorVisible on removal. One wall is then taken away while the cell is empty, and the new block
// must come out Visible.
TEST_F(PlacementTest, ABlockPlacedWhereAHiddenOneWasIsSeenWhenExposed) {
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& s : steps) ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 50 + s[0], 50 + s[1], 50 + s[2], ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 50, 50, 50, ship_));
  ASSERT_EQ(NotVisible, VisibilityAt(50, 50, 50));
  ASSERT_EQ(1, RemoveBlock(50, 50, 50, ship_));
  EXPECT_EQ(ErrorVisible, VisibilityAt(50, 50, 50));
  ASSERT_EQ(1, RemoveBlock(51, 50, 50, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 50, 50, 50, ship_));
  EXPECT_EQ(Visible, VisibilityAt(50, 50, 50));
}

// Raw writes do not classify cells, so after them a full pass over the ship is needed.
TEST_F(PlacementTest, RecomputeAllVisibilityClassifiesRawWrites) {
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& s : steps) ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 70 + s[0], 70 + s[1], 70 + s[2], ship_));
  ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 70, 70, 70, ship_));
  RecomputeOriginsAndGraphicBlocks(ship_);
  // The graphic blocks are in place by now, but the class is still unset; only the next call works
  // it out.
  EXPECT_EQ(ErrorVisible, VisibilityAt(70, 70, 70));
  RecomputeAllVisibility(ship_);
  EXPECT_EQ(NotVisible, VisibilityAt(70, 70, 70));
  // This cube touches only the centre cube, so five of its faces are open.
  EXPECT_EQ(Visible, VisibilityAt(71, 70, 70));
}

TEST_F(PlacementTest, PlacementAtTheBorderLogsTheNeighboursOutsideAndSucceeds) {
  // The one neighbour near an edge is at x = 0. That border layer counts as outside for a block
  // get, so x = 1 is already enough to cause the message.
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 1, 40, 40, ship_));
  EXPECT_NE(std::string::npos, Log().find("Block get attempt outside bounds"));
  // In the far corner, three of the six neighbours would lie at 10000. Neither the placement nor
  // the removal may fail because of them.
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 9999, 9999, 9999, ship_));
  ASSERT_EQ(1, RemoveBlock(9999, 9999, 9999, ship_));
}

TEST_F(PlacementTest, DirtyMarksReachOnlyCellsWithAMesh) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 1, 30, 30, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 2, 30, 30, ship_));
  EXPECT_EQ(0, MarkBlockDirty(2, 30, 30, ship_));  // no mesh yet
  GraphicBlock* g1 = Cell(1, 30, 30).graphic;
  GraphicBlock* g2 = Cell(2, 30, 30).graphic;
  static int fakeMesh;
  // A mark needs only a non-null mesh pointer, so the address of a static variable can stand in
  // for real points.
  EnsureGraphicDetail(g1)->opaquePoints = reinterpret_cast<MeshPoint*>(&fakeMesh);
  EnsureGraphicDetail(g2)->opaquePoints = reinterpret_cast<MeshPoint*>(&fakeMesh);
  MarkBlockAndNeighboursDirty(2, 30, 30, ship_);
  EXPECT_TRUE(g2->flags & GraphicMeshDirty);
  EXPECT_TRUE(g1->flags & GraphicMeshDirty);  // x - 1 = 1 is marked (x >= 2)
  // Both flags are cleared so that the marks from the first call cannot satisfy the checks after
  // the second.
  g1->flags = 0;
  g2->flags = 0;
  MarkBlockAndNeighboursDirty(1, 30, 30, ship_);
  EXPECT_TRUE(g1->flags & GraphicMeshDirty);
  EXPECT_TRUE(g2->flags & GraphicMeshDirty);
  // The pointers lead to a static variable, not to heap memory, so they must be taken out before
  // TearDown destroys the ship.
  EnsureGraphicDetail(g1)->opaquePoints = nullptr;
  EnsureGraphicDetail(g2)->opaquePoints = nullptr;
}

TEST_F(PlacementTest, OpenCellsAreEmptyCellsNotFullyEnclosed) {
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& s : steps) ASSERT_EQ(1, SetBlockRaw(MakeBlock(Cube), 80 + s[0], 80 + s[1], 80 + s[2], ship_));
  // This cell is empty, but its six neighbours are all present, so it is enclosed and not open.
  EXPECT_FALSE(IsOpenCell(80, 80, 80, ship_));
  EXPECT_FALSE(IsOpenCell(81, 80, 80, ship_));  // present
  // This cell is empty, and of its neighbours only x = 81 is present, so it is open.
  EXPECT_TRUE(IsOpenCell(82, 80, 80, ship_));
  CellIndices at = CellIndicesOf(81, 80, 80);
  // The block at x = 81 is present and therefore not open itself, but it borders the open cell at
  // x = 82. This function takes level indices instead of coordinates.
  EXPECT_TRUE(TouchesOpenCell(at.mega, at.super, at.chunk, at.block, ship_));
}
