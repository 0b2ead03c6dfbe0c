// Ship statistics: counts, mass, bounds, sizes and the centre of mass.
#include <gtest/gtest.h>

#include <vector>

#include "placement_fixture.h"
#include "ship/placement.h"
#include "ship/stats.h"

namespace {

// Compares the block count, mass, bounds, size and centre of mass that ComputeShipStats returns
// with worked values. Each table case is written as raw cells into a freshly built ship, whose
// origins and graphic blocks are rebuilt before the statistics are computed. A second test shows
// that computing them also changes the ship, and the last drives the block counter across its
// carry.
struct StatsCell {
  uint16_t x, y, z;
  uint16_t material;
  uint16_t component;
};

struct StatsCase {
  const char* name;
  std::vector<StatsCell> cells;
  int64_t blocks;
  double mass;
  uint16_t size[3], centre[3], min[3], max[3];
};

}  // namespace

TEST_F(PlacementTest, StatisticsSummariseTheShip) {
  std::vector<StatsCell> line;
  for (uint16_t x = 100; x < 1100; ++x) line.push_back({x, 7, 9, Steel, Cube});
  // Size is max - min + 1, so x 10 and 13 give 4 and the empty ship gives 1. The centre is
  // weighted by mass and cut to a whole cell: 100 at x = 100 and 30 at x = 200 give 16000 / 130 =
  // 123.07, stored as 123.
  const StatsCase cases[] = {
      {"empty ship", {}, 0, 0.0, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"one block, density 100 fill 50",
       {{5000, 5000, 5000, Steel, Lamp}}, 1, 50.0,
       {1, 1, 1}, {5000, 5000, 5000}, {5000, 5000, 5000}, {5000, 5000, 5000}},
      {"two equal blocks at x 10 and 13",
       {{10, 4, 4, Steel, Cube}, {13, 4, 4, Steel, Cube}}, 2, 200.0,
       {4, 1, 1}, {11, 4, 4}, {10, 4, 4}, {13, 4, 4}},
      {"the border cell counts for nothing",
       {{0, 0, 0, Steel, Cube}, {3, 3, 3, Steel, Cube}}, 1, 100.0,
       {1, 1, 1}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}},
      {"a massless first block leaves the centre to the next",
       {{20, 20, 20, 0, Cube}, {30, 40, 50, Steel, Cube}}, 2, 100.0,
       {11, 21, 31}, {30, 40, 50}, {20, 20, 20}, {30, 40, 50}},
      {"heavy and light",
       {{100, 0, 0, Steel, Cube}, {200, 0, 0, Rock, Cube}}, 2, 130.0,
       {101, 1, 1}, {123, 0, 0}, {100, 0, 0}, {200, 0, 0}},
      // The mean of 100 .. 1099 is 599.5: summed once, not pinned to the first blocks.
      {"a long line", line, 1000, 100000.0, {1000, 1, 1}, {599, 7, 9}, {100, 7, 9}, {1099, 7, 9}},
  };
  for (const StatsCase& c : cases) {
    SCOPED_TRACE(c.name);
    DestroyShip(ship_);
    // InitShip keeps some of the old counter bits and leaves the mega chunk pointer null, so the
    // record is zeroed before it and the table allocated after it.
    memset(&ship_, 0, sizeof ship_);
    InitShip(ship_, 0);
    AllocateMegaChunkTable(ship_);
    for (const StatsCell& cell : c.cells) {
      Block block = MakeBlock(cell.component, cell.material);
      ASSERT_EQ(1, SetBlockRaw(block, cell.x, cell.y, cell.z, ship_));
    }
    RecomputeOriginsAndGraphicBlocks(ship_);
    Stats* stats = ComputeShipStats(ship_);
    ASSERT_NE(nullptr, stats);
    EXPECT_EQ(c.blocks, StatsBlockTotal(*stats));
    EXPECT_DOUBLE_EQ(c.mass, stats->mass);
    EXPECT_EQ(c.size[0], stats->sizeX);
    EXPECT_EQ(c.size[1], stats->sizeY);
    EXPECT_EQ(c.size[2], stats->sizeZ);
    EXPECT_EQ(c.centre[0], stats->centreX);
    EXPECT_EQ(c.centre[1], stats->centreY);
    EXPECT_EQ(c.centre[2], stats->centreZ);
    EXPECT_EQ(c.min[0], stats->minX);
    EXPECT_EQ(c.min[1], stats->minY);
    EXPECT_EQ(c.min[2], stats->minZ);
    EXPECT_EQ(c.max[0], stats->maxX);
    EXPECT_EQ(c.max[1], stats->maxY);
    EXPECT_EQ(c.max[2], stats->maxZ);
    free(stats);
  }
}

TEST_F(PlacementTest, StatisticsClearTheBorderCellWithItsDerivedData) {
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Lamp), 0, 0, 0, ship_));
  ASSERT_EQ(1, PlaceBlock(MakeBlock(Cube), 5, 5, 5, ship_));
  // This shows that the lamp's light had reached the cube; without it the zero checked at the end
  // would prove nothing.
  ASSERT_EQ(1, LightCountOf(*Cell(5, 5, 5).graphic));
  Stats* stats = ComputeShipStats(ship_);
  ASSERT_NE(nullptr, stats);
  EXPECT_EQ(1, StatsBlockTotal(*stats));
  CellRef border = Cell(0, 0, 0);
  EXPECT_FALSE(IsPresent(*border.block));
  EXPECT_EQ(0, LightCountOf(*Cell(5, 5, 5).graphic));  // the lamp's light went with it
  free(stats);
}

TEST(StatsCount, TheBlockCountCarriesAtOneBillionWithoutLosingABlock) {
  Stats stats{};
  // Two below the carry, so the first call stops at the highest count and the second wraps it to
  // 0. The grid has 10000 x 10000 x 10000 cells, more than a 32-bit count can hold.
  stats.blockCount = BlocksPerBillion - 2;
  CountStatsBlock(stats);
  EXPECT_EQ(BlocksPerBillion - 1, stats.blockCount);
  EXPECT_EQ(0, stats.blockBillions);
  CountStatsBlock(stats);
  EXPECT_EQ(0, stats.blockCount);
  EXPECT_EQ(1, stats.blockBillions);
  EXPECT_EQ(BlocksPerBillion, StatsBlockTotal(stats));
  CountStatsBlock(stats);
  EXPECT_EQ(int64_t{BlocksPerBillion} + 1, StatsBlockTotal(stats));
}
