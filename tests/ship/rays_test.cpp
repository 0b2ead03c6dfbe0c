// Rays: the phase schedule (degenerate cases included), creation and the step functions.
#include <gtest/gtest.h>

#include <cmath>

#include "ship/rays.h"
#include "store_fixture.h"

namespace {

// Exercises the rays that walk through a ship's cells, from the order in which the axes take turns
// to the result a step reports. Larger extents get earlier phases out of 1 to 3, a creator stores
// position, step and a budget of steps in the ray, and repeated step calls then advance it until
// something other than empty comes back. Creation tests need at most a zeroed Ship without tables,
// while tests that meet blocks or missing levels build their cells through the StoreTest fixture.
// The test owns the ray it created and has to release it.
struct PhaseCase {
  float x, y, z;
  uint8_t px, py, pz;
};

TEST(RayPhases, TableIncludingTiesAndZeroDeltas) {
  const PhaseCase cases[] = {
      {3, 2, 1, 1, 2, 3},
      {1, 2, 3, 3, 2, 1},
      {2, 3, 1, 2, 1, 3},
      {1, 3, 2, 3, 1, 2},
      {3, 1, 2, 1, 3, 2},
      {2, 1, 3, 2, 3, 1},
      {12, 0, 0, 1, 3, 2},  // x only: x, z, y
      {2, 2, 1, 3, 1, 2},   // X = Y > Z: y, z, x
      {2, 1, 1, 1, 3, 2},   // X > Y = Z: x, z, y
      {1, 2, 1, 3, 1, 2},   // Y > X = Z: y, z, x
      // z dominant with no middle axis: every axis still gets its own phase.
      {0, 0, 5, 2, 3, 1},
      {0, 5, 5, 3, 2, 1},
      {5, 0, 5, 2, 3, 1},
      {1, 1, 1, 2, 3, 1},
      {2, 2, 5, 2, 3, 1},
      {0, 0, 0, 2, 3, 1},
      {0, 1, 5, 3, 2, 1},  // strictly between: y
  };
  for (const PhaseCase& c : cases) {
    uint8_t px, py, pz;
    AssignRayPhases(c.x, c.y, c.z, &px, &py, &pz);
    EXPECT_EQ(c.px, px) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(c.py, py) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(c.pz, pz) << c.x << " " << c.y << " " << c.z;
    // Sum and product together admit only 1, 2 and 3 in some order: 2 + 2 + 2 also makes 6, but
    // its product is 8. Two axes with the same phase would leave one call of the cycle without a
    // move.
    EXPECT_EQ(6, px + py + pz);
    EXPECT_EQ(6, px * py * pz);
  }
}

TEST(RayPhases, EachAxisMovesOncePerCycleOnAZOnlyRay) {
  Ray* ray = CreateRayToward(5.5f, 5.5f, 5.5f, 5.5f, 5.5f, 17.5f);
  ASSERT_NE(nullptr, ray);
  Ship ship{};
  // Three calls are one full cycle. The extents are 0, 0 and 12, so z has phase 1 and the other
  // two calls belong to x and y.
  for (int call = 0; call < 3; ++call) StepRaySubVoxel(ray, ship);
  EXPECT_FLOAT_EQ(5.5f + 1.0f / 16, ray->posZ);  // one move of z, not two
  FreeRay(ray);
}

TEST(RayCreation, EqualEndsGiveOneStep) {
  Ray* ray = CreateRay(3, 4, 5, 3, 4, 5);
  ASSERT_NE(nullptr, ray);
  EXPECT_EQ(1, ray->stepsLeft);
  Ship ship{};
  EXPECT_EQ(RayEnded, StepRaySubVoxel(ray, ship));
  FreeRay(ray);
}

// The two creators toward B differ in how far they run and in what they do with A = B.
TEST(RayCreation, TowardRunsHalfABlockPastWhereTheNudgedOneStops) {
  struct Case {
    const char* name;
    Ray* (*create)(float, float, float, float, float, float);
    float bx;
    int32_t stepsLeft;
  };
  // The start is x = 10.5, so 22.5 lies 12 blocks away. The budget is the length plus a margin,
  // times 48 calls per block: 16 moves of 1/16, each needing a cycle of three calls. The nudged
  // product is 578.4 and loses its fraction.
  const Case cases[] = {
      {"toward, length 12", CreateRayToward, 22.5f, 600},              // 12.5 x 48
      {"nudged toward, length 12", CreateNudgedRayToward, 22.5f, 578},  // 12.05 x 48
      {"toward, equal ends", CreateRayToward, 10.5f, 24},              // 0.5 x 48, never moves
      {"nudged toward, equal ends", CreateNudgedRayToward, 10.5f, 1},  // ends on its first step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ray* ray = c.create(10.5f, 5.5f, 5.5f, c.bx, 5.5f, 5.5f);
    ASSERT_NE(nullptr, ray);
    EXPECT_EQ(c.stepsLeft, ray->stepsLeft);
    EXPECT_GE(ray->stepX, 0.0f);
    FreeRay(ray);
  }
}

TEST(RayCreation, TowardAlongXAdvancesEveryThirdCall) {
  Ray* ray = CreateRayToward(100.5f, 100.5f, 100.5f, 112.5f, 100.5f, 100.5f);
  ASSERT_NE(nullptr, ray);
  EXPECT_EQ(1, RayPhaseX(*ray));
  EXPECT_EQ(2, RayPhaseZ(*ray));
  EXPECT_EQ(3, RayPhaseY(*ray));
  EXPECT_EQ(static_cast<int>(12.5f * 48), ray->stepsLeft);
  Ship ship{};
  float expected = 100.5f;
  for (int call = 0; call < 9; ++call) {
    // Phase 1 belongs to x, so it moves on calls 0, 3 and 6 and finishes at 100.5 + 3/16 =
    // 100.6875.
    if (call % 3 == 0) expected += 1.0f / 16;
    StepRaySubVoxel(ray, ship);
    EXPECT_FLOAT_EQ(expected, ray->posX) << call;
    EXPECT_FLOAT_EQ(100.5f, ray->posY);
  }
  FreeRay(ray);
}

TEST(RayCreation, BlockRayNudgesEqualDeltas) {
  Ray* ray = CreateBlockRay(BlockCoordinates{100, 100, 100}, BlockCoordinates{103, 103, 103});
  ASSERT_NE(nullptr, ray);
  // With three equal extents the order is y, z, x, because the nudge leaves x and z slightly
  // behind y.
  EXPECT_EQ(3, RayPhaseX(*ray));
  EXPECT_EQ(1, RayPhaseY(*ray));
  EXPECT_EQ(2, RayPhaseZ(*ray));
  EXPECT_NEAR(101.249f, ray->posX, 1e-3);
  EXPECT_FLOAT_EQ(101.25f, ray->posY);
  EXPECT_NEAR(101.249f, ray->posZ, 1e-3);
  // The cycle begins at phase 3, which is x here, so the first call moves x by about 0.999 and
  // leaves y and z where they are.
  EXPECT_EQ(3, RayCurrentPhase(*ray));
  Ship ship{};
  float y = ray->posY, z = ray->posZ;
  StepBlockRay(ray, ship);  // the first call moves x
  EXPECT_NEAR(102.248f, ray->posX, 1e-3);
  EXPECT_FLOAT_EQ(y, ray->posY);
  EXPECT_FLOAT_EQ(z, ray->posZ);
  FreeRay(ray);
}

TEST_F(StoreTest, BlockRayInsideItsTargetReportsTheTarget) {
  Ray* ray = CreateBlockRay(BlockCoordinates{40, 40, 40}, BlockCoordinates{40, 40, 40});
  ASSERT_NE(nullptr, ray);
  EXPECT_EQ(BlockRayTarget, StepBlockRay(ray, ship_));
  // Reaching the target does not use the ray up; asking again gives the same answer.
  EXPECT_EQ(BlockRayTarget, StepBlockRay(ray, ship_));
  FreeRay(ray);
}

TEST_F(StoreTest, BlockRayReportsTheTargetCellThenTwo) {
  Put(45, 40, 40);
  Ray* ray = CreateBlockRay(BlockCoordinates{40, 40, 40}, BlockCoordinates{45, 40, 40});
  ASSERT_NE(nullptr, ray);
  uint8_t result = 0;
  int calls = 0;
  while ((result = StepBlockRay(ray, ship_)) == BlockRayEmpty) ++calls;
  // A block in the target cell is reported as solid first, and the target result follows on the
  // next call. A caller that stops at the first non-empty result therefore sees the block.
  EXPECT_EQ(BlockRaySolid, result);
  EXPECT_EQ(45, static_cast<int>(ray->posX));
  EXPECT_EQ(BlockRayTarget, StepBlockRay(ray, ship_));
  FreeRay(ray);
}

TEST_F(StoreTest, MissingBlockArrayStopsSubVoxelRayButNotBlockRay) {
  // The chunk of x 20..29 exists without its block table; its neighbour holds a block.
  Put(15, 5, 5);
  // Cell x = 25 shares its super chunk with x = 15, so Put has created the chunk table holding its
  // entry, but no blocks below that entry.
  CellIndices at = CellIndicesOf(25, 5, 5);
  SuperChunk& super = SuperChunkTable(MegaChunkTable(ship_)[at.mega])[at.super];
  ASSERT_NE(nullptr, ChunkTable(super));
  Ray* sub = CreateRayToward(19.5f, 5.5f, 5.5f, 30.5f, 5.5f, 5.5f);
  int8_t result;
  // Eight moves of 1/16 take the ray from 19.5 to 20, where the block table is absent.
  while ((result = StepRaySubVoxel(sub, ship_)) == RayEmpty) {
  }
  EXPECT_EQ(RayMissingLevel, result);
  FreeRay(sub);
  Ray* block = CreateBlockRay(BlockCoordinates{19, 5, 5}, BlockCoordinates{29, 5, 5});
  // To the block ray the same gap is empty space: one call brings it to x = 20 and the next still
  // reports empty.
  EXPECT_EQ(BlockRayEmpty, StepBlockRay(block, ship_));
  EXPECT_EQ(20, static_cast<int>(block->posX));
  EXPECT_EQ(BlockRayEmpty, StepBlockRay(block, ship_));
  FreeRay(block);
}

TEST_F(StoreTest, SubVoxelRayFindsASolidBlock) {
  Put(10, 5, 5);
  Put(9, 5, 5)->flags = 0;  // the start cell's chunk exists, the cell is empty
  Ray* ray = CreateRayToward(9.5f, 5.5f, 5.5f, 20.5f, 5.5f, 5.5f);
  int8_t result;
  while ((result = StepRaySubVoxel(ray, ship_)) == RayEmpty) {
  }
  EXPECT_EQ(RaySolid, result);
  EXPECT_EQ(10, static_cast<int>(ray->posX));
  FreeRay(ray);
}

TEST_F(StoreTest, SubVoxelRayStopsMovingOnceItLeavesItsStartCell) {
  Put(20, 5, 5);
  Put(9, 5, 5)->flags = 0;
  // This keeps a block table for x 10 to 19. Without it the ray would stop at x = 10 with
  // RayMissingLevel.
  Put(10, 5, 5)->flags = 0;
  Ray* ray = CreateRayToward(9.5f, 5.5f, 5.5f, 20.5f, 5.5f, 5.5f);
  int8_t result;
  while ((result = StepRaySubVoxel(ray, ship_)) == RayEmpty) {
  }
  EXPECT_EQ(RayEnded, result);  // it never reaches the block at x = 20
  EXPECT_EQ(10, static_cast<int>(ray->posX));
  FreeRay(ray);
}

TEST_F(StoreTest, RaysLeavingTheGridEndWithoutIndexing) {
  Ray* ray = CreateRayToward(0.5f, 5.5f, 5.5f, -40.0f, 5.5f, 5.5f);
  int8_t result;
  // The ship has no block tables, so results other than the end are stepped over; the limit keeps
  // a ray that never ends from hanging the test.
  int calls = 0;
  while ((result = StepRaySubVoxel(ray, ship_)) != RayEnded && calls < 10000) ++calls;
  EXPECT_EQ(RayEnded, result);
  EXPECT_GE(ray->posX, -1.0f);
  FreeRay(ray);

  Ray* outside = CreateRayToward(-3.0f, -3.0f, 10003.0f, 5, 5, 5);
  EXPECT_EQ(NoLevelIndex, outside->megaIndex);
  EXPECT_EQ(NoLevelIndex, outside->blockIndex);
  // A start off the grid has no table indices, so the step must end the ray before it uses them as
  // subscripts.
  EXPECT_EQ(RayEnded, StepRaySubVoxel(outside, ship_));
  FreeRay(outside);

  Ray* block = CreateBlockRay(BlockCoordinates{9999, 5, 5}, BlockCoordinates{9999, 5, 5});
  block->targetX = 0;  // a target it can never reach
  // A positive step from x = 9999 takes the ray over the upper edge.
  block->stepX = 1.0f;
  uint8_t blockResult;
  while ((blockResult = StepBlockRay(block, ship_)) == BlockRayEmpty) {
  }
  EXPECT_EQ(BlockRayEnded, blockResult);
  FreeRay(block);
  EXPECT_EQ(std::string::npos, Log().find("outside"));
}

TEST_F(StoreTest, FacilityVariantsStep) {
  Put(12, 5, 5);
  Ray* plain = CreateBlockRay(BlockCoordinates{5, 5, 5}, BlockCoordinates{20, 5, 5});
  int8_t result;
  while ((result = StepBlockRayPlain(plain, ship_)) == 0) {
  }
  EXPECT_EQ(1, result);
  EXPECT_EQ(12, static_cast<int>(plain->posX));
  FreeRay(plain);
  Ray* exists = CreateBlockRay(BlockCoordinates{5, 5, 5}, BlockCoordinates{20, 5, 5});
  while ((result = StepRayBlockExists(exists, ship_)) == 0) {
  }
  EXPECT_EQ(1, result);
  FreeRay(exists);
  Ray* integer = CreateRayInt(5, 5, 5, 20, 5, 5);
  EXPECT_FLOAT_EQ(1.0f, integer->stepX);
  // The extent of 15 plus half a block, at two steps per block, gives 31.
  EXPECT_EQ(static_cast<int>(15.5f * 2), integer->stepsLeft);
  FreeRay(integer);
  LegacyRay* legacy = CreateLegacyRay(10, 10, 10, 0, 10, 10);
  EXPECT_EQ(1, legacy->schedule & 3);
  // The phase of x sits in bits 2 and 3. This ray runs from 10 down to 0, so a 1 here shows that
  // the size of the extent decides, not its sign.
  EXPECT_EQ(1, (legacy->schedule >> 2) & 3);  // x dominant
  free(legacy);
}

}  // namespace
