// Block lighting: range, casting, the full-list rule, removal order, grid edges, relight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/helpers.h"
#include "core/options.h"
#include "ship/lighting.h"
#include "store_fixture.h"

namespace {

// Tests the light lists kept per cell, where an entry holds the offset from the lit cell to its
// source, a colour and an occluder count. Casting pushes a lamp's light out to the cells around
// it, gathering pulls the light of nearby lamps into one cell, and stripping takes a source's
// entries away again. A list holds at most twelve entries and has its own replacement rule when
// full. In these tests AddBlockLight and RemoveBlockLight return 5 for a change made and
// RemoveBlockLight returns 6 for no match. The experimental mode, which counts blocks in the way,
// is a global option switched off around every test.
class LightTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Options.ExperimentalLight = 0;
  }
  void TearDown() override {
    Options.ExperimentalLight = 0;
    StoreTest::TearDown();
  }

  // Returns a copy, so a result taken before a later add or removal does not change with it. A
  // cell without a graphic block reads as unlit.
  std::vector<LightEntry> Lights(int x, int y, int z) {
    GraphicBlock* g = GraphicAt(x, y, z);
    if (!g) return {};
    return std::vector<LightEntry>(g->lights, g->lights + LightCountOf(*g));
  }
  static LightEntry Entry(int dx, int dy, int dz, uint8_t occluders = 0) {
    return LightEntry{static_cast<int8_t>(dx), static_cast<int8_t>(dy), static_cast<int8_t>(dz), 1, 2, 3, occluders};
  }
  // Only stores the lamp block. Its light reaches other cells once a test casts, relights or
  // gathers.
  void Lamp(int x, int y, int z) { Put(x, y, z, LampComponent); }
};

TEST(LightRange, FastSqrtDecidesTheSixteenCellEdge) {
  // The fast root is only approximate: 15 squared gives 15.03125, still under 16. At 256 it is
  // exactly 16, so a cell 16 away is out of range.
  EXPECT_FLOAT_EQ(15.03125f, FastSqrt(225.0f));
  EXPECT_FLOAT_EQ(16.0f, FastSqrt(256.0f));
  EXPECT_FLOAT_EQ(1.0f, FastSqrt(1.0f));
  EXPECT_TRUE(IsInLightRange(15, 0, 0));
  EXPECT_TRUE(IsInLightRange(-15, 0, 0));
  EXPECT_FALSE(IsInLightRange(16, 0, 0));
  EXPECT_FALSE(IsInLightRange(0, -16, 0));
  EXPECT_TRUE(IsInLightRange(0, 0, 0));
  EXPECT_FALSE(IsInLightRange(10, 10, 10));  // 17.3 blocks away
}

TEST_F(LightTest, LoneEmitterLightsItsNeighbourhood) {
  for (int x = 4980; x <= 5020; ++x) Put(x, 5000, 5000);
  Put(5000, 5010, 5000);
  Lamp(5000, 5000, 5000);
  CastLight(5000, 5000, 5000, ComponentLight(LampComponent), ship_);
  auto own = Lights(5000, 5000, 5000);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(0, own[0].dx);
  EXPECT_EQ(200, own[0].r);
  EXPECT_EQ(100, own[0].g);
  EXPECT_EQ(50, own[0].b);
  auto lit = Lights(4985, 5000, 5000);  // 15 below the source
  ASSERT_EQ(1u, lit.size());
  // The offset points from the lit cell to the source: 5000 - 4985 = 15. Cells on the other side
  // of the lamp therefore hold negative values.
  EXPECT_EQ(15, lit[0].dx);
  EXPECT_EQ(0, lit[0].dy);
  EXPECT_EQ(1u, Lights(5015, 5000, 5000).size());  // 15 above
  EXPECT_EQ(-15, Lights(5015, 5000, 5000)[0].dx);
  EXPECT_TRUE(Lights(4984, 5000, 5000).empty());  // 16 below
  EXPECT_TRUE(Lights(5016, 5000, 5000).empty());  // outside the box
  auto above = Lights(5000, 5010, 5000);
  ASSERT_EQ(1u, above.size());
  EXPECT_EQ(-10, above[0].dy);
  EXPECT_EQ(std::string::npos, Log().find("ERR"));
}

TEST_F(LightTest, FullListReplacesTheFirstFartherEntryOrTheLast) {
  Put(300, 300, 300);
  // Twelve entries at distances 3, 9, 5, 9, 9, ... (entry i at offset (d, 0, 0)).
  const int distances[12] = {3, 9, 5, 9, 9, 9, 9, 9, 9, 9, 9, 2};
  for (int d : distances) EXPECT_EQ(5, AddBlockLight(Entry(d, 0, 0), 300, 300, 300, ship_));
  // The list is full, so it is searched from the front for an entry farther than 4. Entry 0 at
  // distance 3 stays and entry 1 at distance 9 is replaced.
  EXPECT_EQ(5, AddBlockLight(Entry(0, 4, 0), 300, 300, 300, ship_));  // distance 4
  auto lights = Lights(300, 300, 300);
  ASSERT_EQ(12u, lights.size());
  EXPECT_EQ(3, lights[0].dx);  // not farther than 4
  EXPECT_EQ(4, lights[1].dy);  // the first farther one went
  EXPECT_EQ(5, AddBlockLight(Entry(0, 0, 1), 300, 300, 300, ship_));  // distance 1
  // Distance 1 is nearer than entry 0 at distance 3, so this time the search ends at the first
  // entry.
  EXPECT_EQ(1, Lights(300, 300, 300)[0].dz);
  // Nothing among 0..10 is farther than 9: entry 11 is replaced.
  EXPECT_EQ(5, AddBlockLight(Entry(-9, 0, 0), 300, 300, 300, ship_));
  lights = Lights(300, 300, 300);
  // Entry 11 lay at distance 2, nearer than the new 9. The last slot is the fallback and is
  // overwritten whatever its distance.
  EXPECT_EQ(-9, lights[11].dx);
  EXPECT_EQ(12u, lights.size());
}

TEST_F(LightTest, RemovalKeepsTheOthersInOrderWithTheirOccluders) {
  Put(300, 300, 300);
  AddBlockLight(Entry(1, 0, 0, 3), 300, 300, 300, ship_);
  AddBlockLight(Entry(2, 0, 0, 4), 300, 300, 300, ship_);
  AddBlockLight(Entry(3, 0, 0, 5), 300, 300, 300, ship_);
  // The stored entry has 4 occluders and the one passed in has 0, so the match does not depend on
  // the occluder count.
  EXPECT_EQ(5, RemoveBlockLight(Entry(2, 0, 0), 300, 300, 300, ship_));
  auto lights = Lights(300, 300, 300);
  ASSERT_EQ(2u, lights.size());
  EXPECT_EQ(1, lights[0].dx);
  EXPECT_EQ(3, lights[0].occluders);
  EXPECT_EQ(3, lights[1].dx);
  EXPECT_EQ(5, lights[1].occluders);
  EXPECT_EQ(6, RemoveBlockLight(Entry(9, 9, 9), 300, 300, 300, ship_));
  EXPECT_EQ(2u, Lights(300, 300, 300).size());
  RemoveBlockLight(Entry(1, 0, 0), 300, 300, 300, ship_);
  EXPECT_EQ(6, RemoveBlockLight(Entry(1, 0, 0), 300, 300, 300, ship_));  // one-entry list, no match
  EXPECT_EQ(1u, Lights(300, 300, 300).size());
  EXPECT_EQ(5, RemoveBlockLight(Entry(3, 0, 0), 300, 300, 300, ship_));
  GraphicBlock* g = GraphicAt(300, 300, 300);
  // Removing the last entry sets the count to zero but keeps the allocation.
  EXPECT_EQ(0, g->lightCount);
  EXPECT_NE(nullptr, g->lights);  // an emptied list stays for reuse
}

TEST_F(LightTest, ListOperationsReportLookupCodes) {
  Put(300, 300, 300);
  EXPECT_EQ(0, AddBlockLight(Entry(1, 0, 0), 10000, 300, 300, ship_));
  EXPECT_NE(std::string::npos, Log().find("Block Light attempt outside bounds"));
  EXPECT_EQ(NoMegaChunk, AddBlockLight(Entry(1, 0, 0), 5000, 300, 300, ship_));
  EXPECT_EQ(EmptyBlock, AddBlockLight(Entry(1, 0, 0), 301, 300, 300, ship_));
  EXPECT_EQ(EmptyBlock, RemoveBlockLight(Entry(1, 0, 0), 301, 300, 300, ship_));
  EXPECT_EQ(0, RemoveBlockLight(Entry(1, 0, 0), 300, 300, 10000, ship_));
}

TEST_F(LightTest, MissingListReadsAsEmpty) {
  Put(300, 300, 300);
  GraphicBlock* g = GraphicAt(300, 300, 300);
  g->lightCount = 7;  // a count left behind without its list
  EXPECT_EQ(6, RemoveBlockLight(Entry(1, 0, 0), 300, 300, 300, ship_));
  EXPECT_EQ(5, AddBlockLight(Entry(1, 0, 0), 300, 300, 300, ship_));
  // The stale 7 must not be trusted when there is no list: the add starts a new list and the count
  // begins again at 1.
  EXPECT_EQ(1, g->lightCount);
  // Unlike removing entries one by one, this releases the list and sets the pointer to null.
  FreeBlockLights(g);
  EXPECT_EQ(0, g->lightCount);
  EXPECT_EQ(nullptr, g->lights);
}

TEST_F(LightTest, LightsAtTheGridEdgesLightWhatTheyShouldAndLogNothing) {
  Put(0, 5000, 5000);
  Put(18, 5000, 5000);
  // A reach of 15 around x = 3 would start at -12, so the range has to be cut at the grid's edge.
  // The cell at 18 is exactly 15 away and still lit.
  Lamp(3, 5000, 5000);
  Put(9999, 0, 9999);
  Put(9985, 0, 9999);
  // With y = 1 the lamp lies next to two upper edges and one lower edge at once, and the cell at
  // 9985 is 14 away in x and 1 in y.
  Lamp(9999, 1, 9999);
  RelightShip(ship_);
  ASSERT_EQ(1u, Lights(0, 5000, 5000).size());
  EXPECT_EQ(3, Lights(0, 5000, 5000)[0].dx);
  EXPECT_EQ(1u, Lights(18, 5000, 5000).size());
  EXPECT_EQ(1u, Lights(3, 5000, 5000).size());
  ASSERT_EQ(1u, Lights(9999, 0, 9999).size());
  EXPECT_EQ(1, Lights(9999, 0, 9999)[0].dy);
  EXPECT_EQ(1u, Lights(9985, 0, 9999).size());
  StripLightsAround(3, 5000, 5000, ship_);
  StripLightsAround(9999, 1, 9999, ship_);
  EXPECT_TRUE(Lights(0, 5000, 5000).empty());
  EXPECT_TRUE(Lights(3, 5000, 5000).empty());
  EXPECT_TRUE(Lights(9985, 0, 9999).empty());
  // Stripping removed the entries, not the lamp, so gathering finds it again.
  GatherLight(9999, 0, 9999, ship_);
  EXPECT_EQ(1u, Lights(9999, 0, 9999).size());
  EXPECT_EQ(std::string::npos, Log().find("outside bounds"));
}

TEST_F(LightTest, StripSparesOtherSourcesAndOptionallyTheSource) {
  for (int x = 200; x <= 210; ++x) Put(x, 200, 200);
  Lamp(200, 200, 200);
  Lamp(210, 200, 200);
  RelightShip(ship_);
  EXPECT_EQ(2u, Lights(205, 200, 200).size());
  // With false the lamp's own entry survives, and only the cells around it lose this source.
  StripSourceLight(200, 200, 200, ship_, false);
  auto lights = Lights(205, 200, 200);
  ASSERT_EQ(1u, lights.size());
  EXPECT_EQ(5, lights[0].dx);  // the source at 210 stays
  ASSERT_EQ(2u, Lights(200, 200, 200).size());  // its own entry and the other lamp's
  // With true the zero-offset entry goes as well, leaving only the light from the lamp at 210.
  StripSourceLight(200, 200, 200, ship_, true);
  EXPECT_EQ(1u, Lights(200, 200, 200).size());
}

TEST_F(LightTest, GatherGivesANewCellItsNeighboursLight) {
  Lamp(400, 400, 400);
  Lamp(400, 410, 400);
  Put(400, 420, 400);  // the cell that gathers
  // Nothing was cast before this, so the entry found can only come from the gathering.
  GatherLight(400, 420, 400, ship_);
  auto lights = Lights(400, 420, 400);
  ASSERT_EQ(1u, lights.size());  // the lamp 20 away is out of range
  EXPECT_EQ(-10, lights[0].dy);
  EXPECT_EQ(200, lights[0].r);
}

TEST_F(LightTest, ClearAndRelightRebuildTheLists) {
  for (int z = 600; z < 620; ++z) Put(600, 600, z);
  Lamp(600, 600, 610);
  RelightShip(ship_);
  // Relighting adds to the lists without clearing them, so a full rebuild needs ClearAllLights
  // first, as below.
  RelightShip(ship_);  // casting twice gives two entries
  EXPECT_EQ(2u, Lights(600, 600, 600).size());
  GraphicAt(600, 600, 600)->lightRecordId = 9;
  EXPECT_EQ(1, ClearAllLights(ship_));
  GraphicBlock* g = GraphicAt(600, 600, 600);
  EXPECT_EQ(0, g->lightCount);
  EXPECT_EQ(nullptr, g->lights);
  EXPECT_EQ(0, g->lightRecordId);
  RelightShip(ship_);
  EXPECT_EQ(1u, Lights(600, 600, 600).size());
  EXPECT_EQ(10, Lights(600, 600, 600)[0].dz);
}

TEST_F(LightTest, MeshedCellsAreMarkedDirty) {
  Put(700, 700, 700);
  GraphicBlock* g = GraphicAt(700, 700, 700);
  // The point data makes this cell count as meshed; a change to its light must then mark the mesh
  // dirty.
  EnsureGraphicDetail(g)->opaquePoints = static_cast<MeshPoint*>(malloc(6));
  EnsureGraphicDetail(g)->averageColour[0] = 5;
  AddBlockLight(Entry(1, 0, 0), 700, 700, 700, ship_);
  EXPECT_NE(0, g->flags & GraphicMeshDirty);
  g->flags = 0;
  RemoveBlockLight(Entry(1, 0, 0), 700, 700, 700, ship_);
  EXPECT_NE(0, g->flags & GraphicMeshDirty);
  g->flags = 0;
  EXPECT_EQ(6, RemoveBlockLight(Entry(1, 0, 0), 700, 700, 700, ship_));  // empty list
  EXPECT_NE(0, g->flags & GraphicMeshDirty);
  // The average colour depends on the light, so the stored value is reset along with the dirty
  // mark.
  EXPECT_EQ(0, GraphicDetailOf(g)->averageColour[0]);
}

TEST_F(LightTest, ExperimentalLightCountsOccludersOnTheWay) {
  Options.ExperimentalLight = 1;
  Lamp(5000, 5000, 5000);
  Put(4990, 5000, 5000);  // clear path
  Put(5000, 4990, 5000);  // one block at 4995 in the way
  Put(5000, 4995, 5000);
  Put(5000, 5000, 4990);  // two blocks in the way
  Put(5000, 5000, 4994);
  Put(5000, 5000, 4995);
  CastLight(5000, 5000, 5000, ComponentLight(LampComponent), ship_);
  auto clear = Lights(4990, 5000, 5000);
  ASSERT_EQ(1u, clear.size());
  EXPECT_EQ(1, clear[0].occluders);  // the step into the source counts
  auto one = Lights(5000, 4990, 5000);
  ASSERT_EQ(1u, one.size());
  // The block in the way adds 3 and the step into the source adds 1.
  EXPECT_EQ(4, one[0].occluders);
  EXPECT_TRUE(Lights(5000, 5000, 4990).empty());  // six solid steps before the source
  auto own = Lights(5000, 5000, 5000);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(0, own[0].occluders);
}

TEST_F(LightTest, ExperimentalGatherLeavesOneEntryInTheSource) {
  Options.ExperimentalLight = 1;
  Lamp(800, 800, 800);
  CastLight(800, 800, 800, ComponentLight(LampComponent), ship_);
  Put(800, 805, 800);
  // Gathering twice checks for duplicates: the source keeps the one entry from its cast, and the
  // gathering cell ends with one entry, not two.
  GatherLight(800, 805, 800, ship_);
  GatherLight(800, 805, 800, ship_);
  EXPECT_EQ(1u, Lights(800, 800, 800).size());
  EXPECT_EQ(1u, Lights(800, 805, 800).size());
}

}  // namespace
