// Asteroid generation with a fixed seed.
#include <gtest/gtest.h>

#include <vector>

#include "placement_fixture.h"
#include "ship/asteroid.h"
#include "ship/stats.h"

namespace {

// Holds a copy of one block with its cell coordinates, so a list taken from one ship can still be
// compared after other ships are built.
struct PresentCell {
  uint16_t x, y, z;
  Block block;
  bool operator==(const PresentCell& o) const {
    // The block is compared byte by byte, so a difference in component, material or flags makes
    // two cells unequal.
    return x == o.x && y == o.y && z == o.z && memcmp(&block, &o.block, sizeof block) == 0;
  }
};

// Scans 41 cells a side around 5000, so a block outside 4980 to 5020 is not returned. The fixed x,
// y, z order lets two lists be compared directly with ==.
std::vector<PresentCell> PresentCells(const Ship& ship) {
  std::vector<PresentCell> cells;
  for (int x = 4980; x <= 5020; ++x)
    for (int y = 4980; y <= 5020; ++y)
      for (int z = 4980; z <= 5020; ++z) {
        CellRef cell;
        if (FindCellSilent(ship, x, y, z, &cell) == BlockFound)
          cells.push_back({uint16_t(x), uint16_t(y), uint16_t(z), *cell.block});
      }
  return cells;
}

}  // namespace

TEST_F(PlacementTest, TheStartUpAsteroidIsACoreAmongRocks) {
  // The first two positions do not fit in 32 bits. The small pz gives posZ = -49,999,995, which
  // single precision cannot hold.
  const int64_t px = 123456789012LL, py = -98765432101LL, pz = 5;
  // Cleared first so that the 1 expected below must come from this call.
  Options.AsteroidGenerated = 0;
  Stats* stats = GenerateAsteroidSeeded(1, px, py, pz, &ship_, 42);
  ASSERT_NE(nullptr, stats);
  EXPECT_EQ(stats, ship_.stats);
  EXPECT_EQ(1, Options.AsteroidGenerated);
  ASSERT_NE(nullptr, ship_.asteroidFlag);
  // Positions are exact in 64 bits: the core sits at the requested point.
  EXPECT_EQ(px - 50000000, ship_.posX);
  EXPECT_EQ(py - 50000000, ship_.posY);
  EXPECT_EQ(pz - 50000000, ship_.posZ);

  CellRef core;
  ASSERT_EQ(BlockFound, FindCellSilent(ship_, 5000, 5000, 5000, &core));
  EXPECT_EQ(Core, core.block->component);
  EXPECT_EQ(Rock, core.block->material);
  // The core has a fixed facing and spin, while the rocks below are only held to a range of
  // facings.
  EXPECT_EQ(2, BlockFacingOf(core.block->flags));
  EXPECT_EQ(1, BlockSpinOf(core.block->flags));
  EXPECT_EQ(Intact, BlockStateOf(core.block->flags));

  std::vector<PresentCell> cells = PresentCells(ship_);
  int rocks = 0;
  for (const PresentCell& cell : cells) {
    // The core shares the material but not the rock component range, so it is left out of the rock
    // checks.
    if (cell.x == 5000 && cell.y == 5000 && cell.z == 5000) continue;
    ++rocks;
    EXPECT_EQ(Rock, cell.block.material);
    EXPECT_GE(cell.block.component, FirstRock);
    EXPECT_LT(cell.block.component, FirstRock + 5);
    EXPECT_GE(BlockFacingOf(cell.block.flags), 1);
    EXPECT_LE(BlockFacingOf(cell.block.flags), 6);
    EXPECT_EQ(Intact, BlockStateOf(cell.block.flags));
  }
  EXPECT_GE(rocks, 1);
  EXPECT_LE(rocks, 80);
  // The total includes the core. It would also differ if a counted block lay outside the scanned
  // box.
  EXPECT_EQ(int64_t(cells.size()), StatsBlockTotal(*stats));
  EXPECT_GE(stats->maxX, 5000);
  EXPECT_LE(stats->minX, 5000);
  // Every block was classified.
  for (const PresentCell& cell : cells) EXPECT_NE(ErrorVisible, VisibilityAt(cell.x, cell.y, cell.z));
}

TEST_F(PlacementTest, TheSameSeedGrowsTheSameAsteroid) {
  ASSERT_NE(nullptr, GenerateAsteroidSeeded(1, 0, 0, 0, &ship_, 7));
  std::vector<PresentCell> first = PresentCells(ship_);
  // A ship made here needs InitShip and then its mega chunk table before generation, and
  // DestroyShip at the end. The fixture's ship_ is not destroyed here.
  Ship other{};
  InitShip(other, 1);
  AllocateMegaChunkTable(other);
  ASSERT_NE(nullptr, GenerateAsteroidSeeded(1, 0, 0, 0, &other, 7));
  EXPECT_EQ(first, PresentCells(other));
  Ship third{};
  InitShip(third, 2);
  AllocateMegaChunkTable(third);
  ASSERT_NE(nullptr, GenerateAsteroidSeeded(1, 0, 0, 0, &third, 8));
  EXPECT_NE(first, PresentCells(third));
  DestroyShip(other);
  DestroyShip(third);
}

TEST_F(PlacementTest, ABiggerAsteroidUsesTheFullRockIndex) {
  // Rock indices above 1,023 must not lose their high bits.
  Component* grown = static_cast<Component*>(calloc(1100 + 6, sizeof(Component)));
  // This is a shallow copy that includes the entry just past the count. The strings and pictures
  // now belong to the new array, so only the old array itself is freed below.
  memcpy(grown, Components, (ComponentCount + 1) * sizeof(Component));
  for (int i = 0; i < 5; ++i) {
    grown[1100 + i] = grown[FirstRock + i];
    // The struct copy also copied the picture pointer, so it is cleared to leave the picture with
    // the original rock entry.
    grown[1100 + i].graphic = nullptr;
  }
  free(Components);
  Components = grown;
  ComponentCount = 1105;
  RockComponentIndex = 1100;
  ASSERT_NE(nullptr, GenerateAsteroidSeeded(4, 0, 0, 0, &ship_, 3));
  std::vector<PresentCell> cells = PresentCells(ship_);
  EXPECT_GT(cells.size(), 10u);
  for (const PresentCell& cell : cells) {
    EXPECT_GE(cell.block.component, 1100);
    EXPECT_LT(cell.block.component, 1105);
  }
}

TEST_F(PlacementTest, NoAsteroidWithoutTheRockInTheCatalogue) {
  RockComponentIndex = 0;
  EXPECT_FALSE(AsteroidCatalogueReady());
  EXPECT_EQ(nullptr, GenerateAsteroidSeeded(1, 0, 0, 0, &ship_, 1));
  // The rock index is restored so that the next refusal can only come from the missing material.
  RockComponentIndex = FirstRock;
  MaterialCount = 4;  // no material 5
  EXPECT_FALSE(AsteroidCatalogueReady());
  MaterialCount = PlacementMaterialCount;
  EXPECT_NE(std::string::npos, Log().find("Asteroid rock"));
  EXPECT_TRUE(AsteroidCatalogueReady());
}
