// Sub-voxel shapes: the 24 orientations, classes for drawing and the point-in-solid tests.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdlib>

#include "ship/subvoxel.h"
#include "store_fixture.h"

namespace {

// Checks how a block's 16 x 16 x 16 sub-voxels are turned into its component's picture and what
// the lookups built on that answer. The first tests call MapSubVoxelIndex directly. The next ones
// build loose blocks and damage bitmaps by hand, indexing the bitmap through the same mapping. The
// later ones put blocks into the fixture's ship and query it by world point or sub-voxel offset,
// also reading the log, since some lookups must stay silent.
TEST(SubVoxelMap, EveryOrientationIsOneToOne) {
  for (uint8_t facing = 1; facing <= 6; ++facing)
    for (uint8_t spin = 0; spin < 4; ++spin) {
      std::bitset<4096> seen;
      for (int16_t x = 0; x < 16; ++x)
        for (int16_t y = 0; y < 16; ++y)
          for (int16_t z = 0; z < 16; ++z) {
            int16_t index = MapSubVoxelIndex(x, y, z, facing, spin);
            // These must be ASSERTs: std::bitset::set throws on an index outside 0 to 4095, and -1
            // would become a huge unsigned position.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 4096);
            seen.set(index);
          }
      // 16 * 16 * 16 calls that set 4096 different bits leave no room for two sub-voxels sharing a
      // slot.
      EXPECT_EQ(4096u, seen.count()) << "facing " << int(facing) << " spin " << int(spin);
    }
}

TEST(SubVoxelMap, KnownSlotsAndTheFacingAxis) {
  // 842 = 3 * 256 + 4 * 16 + 10: x and y keep their values, while z = 5 is mirrored to 15 - 5 =
  // 10.
  EXPECT_EQ(842, MapSubVoxelIndex(3, 4, 5, 2, 0));
  // 1077 = 4 * 256 + 3 * 16 + 5, so here x lands in the middle four bits, the j axis.
  EXPECT_EQ(1077, MapSubVoxelIndex(3, 4, 5, 4, 1));
  EXPECT_EQ(MapSubVoxelIndex(3, 4, 5, 2, 0), MapSubVoxelIndex(3, 4, 5, 2, 4));  // spin is two bits
  // The picture's j axis points along the facing: facing +z maps sz to j.
  EXPECT_EQ(7 * 16, MapSubVoxelIndex(0, 0, 7, 1, 0) & 0xF0);
}

// Each bad value lies just past a valid range: facings 1 to 6, sub-voxels 0 to 15.
TEST(SubVoxelMap, InvalidFacingOrSubVoxelGivesMinusOne) {
  EXPECT_EQ(-1, MapSubVoxelIndex(1, 2, 3, 0, 0));
  EXPECT_EQ(-1, MapSubVoxelIndex(1, 2, 3, 7, 2));
  EXPECT_EQ(-1, MapSubVoxelIndex(16, 2, 3, 1, 0));
  EXPECT_EQ(-1, MapSubVoxelIndex(1, -1, 3, 1, 0));
}

TEST_F(StoreTest, ClassesForDrawing) {
  struct Case {
    uint16_t component, material;
    uint8_t expected;
  };
  const Case cases[] = {
      {CubeComponent, SteelMaterial, SubVoxelSolid},
      {GlassComponent, SteelMaterial, SubVoxelSeeThrough},  // kind 250
      {TintComponent, SteelMaterial, SubVoxelSolid},        // 254 with an opaque material
      {TintComponent, GlassMaterial, SubVoxelSeeThrough},   // 254 with a see-through one
  };
  for (const Case& c : cases) {
    Block block{};
    block.component = c.component;
    block.material = c.material;
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, FacePlusX);
    EXPECT_EQ(c.expected, GetSubVoxelClass(&block, nullptr, 4, 5, 6)) << c.component;
  }
  // Zeroed flags hold neither a state nor a facing, so an opaque component alone does not make a
  // block solid.
  Block facingless{};
  facingless.component = CubeComponent;
  EXPECT_EQ(SubVoxelSeeThrough, GetSubVoxelClass(&facingless, nullptr, 4, 5, 6));
}

TEST_F(StoreTest, DestroyedSubVoxelsOfADamagedBlock) {
  Block block{};
  block.component = CubeComponent;
  block.material = SteelMaterial;
  SetBlockState(&block, Damaged);
  SetBlockFacing(&block, FacePlusY);
  GraphicBlock graphic{};
  uint8_t bits[DamageBitmapBytes] = {};
  EnsureGraphicDetail(graphic)->damageBits = bits;
  int index = MapSubVoxelIndex(1, 2, 3, FacePlusY, 0);
  // The bitmap is addressed by picture index, not by raw x, y, z: index 300 would be byte 37, bit
  // 4.
  bits[index >> 3] |= 1 << (index & 7);
  EXPECT_EQ(SubVoxelDestroyed, GetSubVoxelClass(&block, &graphic, 1, 2, 3));
  EXPECT_EQ(SubVoxelSolid, GetSubVoxelClass(&block, &graphic, 1, 2, 4));
  EXPECT_EQ(SubVoxelSolid, GetSubVoxelClass(&block, nullptr, 1, 2, 3));  // no bitmap: intact
  SetBlockState(&block, Intact);
  EXPECT_EQ(SubVoxelSolid, GetSubVoxelClass(&block, &graphic, 1, 2, 3));  // bits count only when Damaged
  FreeGraphicDetail(&graphic, false);  // the bits live on the stack
}

TEST_F(StoreTest, PointSolidFollowsThePicture) {
  Put(100, 100, 100, HalfComponent, SteelMaterial, Intact, FacePlusY);  // picture i < 8
  Put(101, 100, 100, GlassComponent);
  // Facing +y, spin 0 maps sx to i: the lower half of x is solid.
  EXPECT_TRUE(IsPointSolid(100.2f, 100.5f, 100.5f, ship_));
  // 0.8 of a block is sub-voxel 12 (0.8 * 16 = 12.8), in the empty half.
  EXPECT_FALSE(IsPointSolid(100.8f, 100.5f, 100.5f, ship_));
  EXPECT_TRUE(IsPointSolid(101.5f, 100.5f, 100.5f, ship_));  // translucent counts
  EXPECT_FALSE(IsPointSolid(102.5f, 100.5f, 100.5f, ship_));
  EXPECT_FALSE(IsPointSolid(5000.5f, 100.5f, 100.5f, ship_));  // missing level
  // x = 5000 is inside the grid, so a level that was never allocated is no bounds error.
  EXPECT_EQ(std::string::npos, Log().find("Block get"));
}

TEST_F(StoreTest, PointsOutsideTheGridAreNotSolid) {
  // Both end cells are filled so that a point wrongly rounded or clamped into the grid would hit a
  // solid block.
  Put(0, 0, 0);
  Put(9999, 0, 0);
  EXPECT_TRUE(IsPointSolid(0.5f, 0.5f, 0.5f, ship_));
  EXPECT_TRUE(IsPointSolid(9999.5f, 0.5f, 0.5f, ship_));
  const float outside[][3] = {{-0.5f, 0.5f, 0.5f}, {0.5f, -0.01f, 0.5f}, {0.5f, 0.5f, -0.9f},
                              {10000.0f, 0.5f, 0.5f}, {NAN, 0.5f, 0.5f}};
  // The silent variant runs first because the log check after it needs a log without bounds
  // warnings.
  for (const auto& p : outside) EXPECT_FALSE(IsPointSolidSilent(p[0], p[1], p[2], ship_));
  EXPECT_EQ(std::string::npos, Log().find("Block get"));
  for (const auto& p : outside) EXPECT_FALSE(IsPointSolid(p[0], p[1], p[2], ship_));
  EXPECT_NE(std::string::npos, Log().find("WARN: Block get attempt outside bounds"));
}

TEST_F(StoreTest, SubVoxelOffsetsCarryIntoNeighbours) {
  Put(51, 50, 50);
  EXPECT_EQ(5, IsSubVoxelSolid(50, 50, 50, 16, 3, 3, ship_));
  EXPECT_EQ(4, IsSubVoxelSolid(50, 50, 50, 3, 3, 3, ship_));
  EXPECT_EQ(5, IsSubVoxelSolid(52, 50, 50, -1, 3, 3, ship_));
  // Offsets must round down: -17 is two blocks back at sub-voxel 15, so 53 becomes 51. Truncating
  // would give the empty cell 52.
  EXPECT_EQ(5, IsSubVoxelSolid(53, 50, 50, -17, 3, 3, ship_));
  EXPECT_EQ(1, IsSubVoxelSolid(5000, 50, 50, 0, 0, 0, ship_));
  // The offset carries x to -1, off the grid, which gives 0 and a log line, unlike the 1 for a
  // missing level above.
  EXPECT_EQ(0, IsSubVoxelSolid(0, 50, 50, -1, 0, 0, ship_));
  EXPECT_NE(std::string::npos, Log().find("Block get attempt outside bounds"));
}

TEST_F(StoreTest, RegrowRefillsDestroyedSubVoxelsNextToMaterial) {
  Block block{};
  block.component = CubeComponent;
  SetBlockState(&block, Damaged);
  SetBlockFacing(&block, FacePlusZ);
  GraphicBlock graphic{};
  // Allocated on the heap because the final FreeGraphicDetail is passed true and frees the bits
  // too.
  EnsureGraphicDetail(graphic)->damageBits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
  EXPECT_EQ(2, RegrowDamagedSubVoxels(block, &graphic, -1));  // nothing destroyed
  // Destroys the eight sub-voxels with indices 800 to 807; one call must refill them all.
  EnsureGraphicDetail(graphic)->damageBits[100] = 0xFF;
  EXPECT_EQ(1, RegrowDamagedSubVoxels(block, &graphic, -1));  // a chance below every roll
  for (int i = 0; i < DamageBitmapBytes; ++i) EXPECT_EQ(0, GraphicDetailOf(graphic)->damageBits[i]);
  SetBlockFacing(&block, 0);
  EXPECT_EQ(2, RegrowDamagedSubVoxels(block, &graphic, -1));
  FreeGraphicDetail(&graphic, true);
}

}  // namespace
