// The sub-voxel classifier, the light weights of the point emitters and the instance emitters
// that read a mesh or a picture.
#include <cmath>
#include <random>
#include <vector>

#include "render/mesher_fixture.h"
#include "core/helpers.h"
#include "ship/subvoxel.h"

namespace {

// Small blocks are placed in the fixture's ship, and the classifier, light code and instance
// emitters are run on them and checked against values worked out by hand or by a plain reference
// sum. Component pictures are shared state written through Fill and SetVoxel; tests that mesh or
// emit call Finish after the last such write and only then build meshes or emit. The classifier
// fixture bundles neighbour lookup, orientation and classification into one call, the light
// fixture prepares an emit context and reads one sub-voxel's factors, and the emitter fixture owns
// the growing output arrays and restores the capacity option.
class ClassifierTest : public MeshTest {
 protected:
  // The neighbours are looked up again on every call, so the blocks around (10, 10, 10) must
  // already be in place. Strides and centre slot both use orientation (1, 0); mixing orientations
  // would step through the picture along the wrong axes.
  uint8_t Classify(int sx, int sy, int sz, bool translucentMaterial) {
    MeshNeighbours neighbours;
    FindMeshNeighbours(ship_, 10, 10, 10, &neighbours);
    SubVoxelOrientation orientation;
    GetSubVoxelOrientation(1, 0, &orientation);
    return ClassifySubVoxel(neighbours, 1, sx, sy, sz, orientation.strides,
                            static_cast<uint16_t>(MapSubVoxelIndex(sx, sy, sz, 1, 0)), translucentMaterial);
  }
};

TEST_F(ClassifierTest, ClassesFromTheSixFaceNeighbours) {
  // Kinds are bytes, 0 to 255, so -1 cannot collide with one; this is why neighbourKind is an int.
  constexpr int None = -1;
  struct Row {
    const char* name;
    uint8_t ownKind;      // every slot of the block's picture
    uint8_t centreKind;   // the slot at (8, 8, 8); 0 keeps ownKind
    int neighbourKind;    // the +x neighbour's picture, or None for no neighbour
    uint8_t neighbourState;
    bool destroyed;       // the neighbour's sub-voxel (0, 8, 8) is destroyed
    int sx, sy, sz;
    bool translucentMaterial;
    // 0 is hidden, 1 is visible, and 2 is visible because a destroyed sub-voxel lies next to it.
    uint8_t expected;
  };
  // Rows at sx 15 look across the +x face, where (15, 8, 8) touches the neighbour's (0, 8, 8).
  // Rows at (8, 8, 8) have all six neighbours inside the block, so only its own picture decides.
  const Row rows[] = {
      {"absent neighbour exposes", 255, 0, None, Intact, false, 15, 8, 8, false, 1},
      {"opaque neighbour hides", 255, 0, 255, Intact, false, 15, 8, 8, false, 0},
      {"kind 250 across a face is see-through", 255, 0, 250, Intact, false, 15, 8, 8, false, 1},
      {"destroyed neighbour sub-voxel", 255, 0, 255, Damaged, true, 15, 8, 8, false, 2},
      {"destroyed beats translucency", 100, 0, 255, Damaged, true, 15, 8, 8, false, 2},
      {"damaged neighbour, sub-voxel intact", 255, 0, 255, Damaged, false, 15, 8, 8, false, 0},
      {"translucent among translucent is hidden", 100, 0, None, Intact, false, 8, 8, 8, false, 0},
      {"opaque among translucent is visible", 100, 255, None, Intact, false, 8, 8, 8, false, 1},
      {"kind 1 neighbours expose but do not count", 1, 100, None, Intact, false, 8, 8, 8, false, 1},
      {"material colour of a translucent material", 254, 0, None, Intact, false, 8, 8, 8, true, 0},
      {"material colour of an opaque material", 254, 0, None, Intact, false, 8, 8, 8, false, 0},
      {"opaque interior", 255, 0, None, Intact, false, 8, 8, 8, false, 0},
      {"kind 250 inside the block is opaque", 250, 0, None, Intact, false, 8, 8, 8, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rewriting every slot also wipes the centre kind that an earlier row may have set.
    Fill(1, row.ownKind);
    if (row.centreKind) SetVoxel(1, MapSubVoxelIndex(8, 8, 8, 1, 0), row.centreKind);
    Place(10, 10, 10, MakeBlock(1, OpaqueMaterial));
    if (row.neighbourKind != None) {
      // The neighbour uses component 2, so its picture can differ from the tested block's in
      // component 1.
      Fill(2, static_cast<uint8_t>(row.neighbourKind));
      GraphicBlock* neighbour = Place(11, 10, 10, MakeBlock(2, OpaqueMaterial, 1, 0, row.neighbourState));
      // Allocates only when there is no bitmap, so one still attached from an earlier row is
      // reused rather than leaked.
      if (!GraphicDetailOf(neighbour)->damageBits)
        EnsureGraphicDetail(neighbour)->damageBits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
      // A reused bitmap can still hold the destroyed bit of an earlier row, which would turn the
      // row with an intact sub-voxel from 0 into 2.
      memset(GraphicDetailOf(neighbour)->damageBits, 0, DamageBitmapBytes);
      int slot = MapSubVoxelIndex(0, 8, 8, 1, 0);
      // One bit per picture slot, lowest bit first: slot 21 is bit 5 of byte 2.
      if (row.destroyed) EnsureGraphicDetail(neighbour)->damageBits[slot >> 3] |= static_cast<uint8_t>(1 << (slot & 7));
    } else {
      Place(11, 10, 10, Block{});  // an empty cell counts as no neighbour
    }
    EXPECT_EQ(Classify(row.sx, row.sy, row.sz, row.translucentMaterial), row.expected);
  }
}

TEST_F(ClassifierTest, TheDamagedVariantReadsTheBlocksOwnDamageBits) {
  Fill(1, 255);
  GraphicBlock* own = Place(10, 10, 10, MakeBlock(1, OpaqueMaterial));
  // A zeroed bitmap marks nothing destroyed, so the first two results below come from the picture
  // alone.
  EnsureGraphicDetail(own)->damageBits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
  MeshNeighbours neighbours;
  FindMeshNeighbours(ship_, 10, 10, 10, &neighbours);
  SubVoxelOrientation orientation;
  GetSubVoxelOrientation(1, 0, &orientation);
  const uint16_t centre = static_cast<uint16_t>(MapSubVoxelIndex(8, 8, 8, 1, 0));
  EXPECT_EQ(ClassifySubVoxelDamaged(neighbours, 1, 8, 8, 8, orientation.strides, centre, own), 0);
  int above = MapSubVoxelIndex(8, 9, 8, 1, 0);
  SetVoxel(1, above, 1);  // a kind 1 neighbour exposes
  EXPECT_EQ(ClassifySubVoxelDamaged(neighbours, 1, 8, 8, 8, orientation.strides, centre, own), 1);
  // The slot above is still kind 1, so the bit alone moves the class from 1 to 2: destroyed wins
  // over merely see-through.
  EnsureGraphicDetail(own)->damageBits[above >> 3] |= static_cast<uint8_t>(1 << (above & 7));
  EXPECT_EQ(ClassifySubVoxelDamaged(neighbours, 1, 8, 8, 8, orientation.strides, centre, own), 2);
}

TEST_F(ClassifierTest, IsSubVoxelExposedLooksForAnEmptyFaceNeighbour) {
  Fill(1, 255);
  // Slots are numbered A * 256 + B * 16 + C, so (8, 8, 8) is slot 2184, and the next one along C,
  // emptied below, is 2185.
  EXPECT_EQ(IsSubVoxelExposed(1, 8 * 256 + 8 * 16 + 8, 8, 8, 8), 0);
  SetVoxel(1, 8 * 256 + 8 * 16 + 9, 0);
  EXPECT_EQ(IsSubVoxelExposed(1, 8 * 256 + 8 * 16 + 8, 8, 8, 8), 1);
  // A corner slot only tests the neighbours inside the picture.
  EXPECT_EQ(IsSubVoxelExposed(1, 4095, 15, 15, 15), 0);
  EXPECT_EQ(IsSubVoxelExposed(1, 0, 0, 0, 0), 0);
}

class LightTest : public MeshTest {
 protected:
  // Light factors of sub-voxel (0, 0, 0) of a block at (10, 10, 10).
  std::vector<float> Factors(const std::vector<LightEntry>& lights, bool flashlight, MeshViewpoint viewer) {
    // The option is global, so it is written on every call; otherwise one row's flashlight would
    // stay on for the next.
    Options.Flashlight = flashlight ? 1 : 0;
    GraphicBlock graphic{};
    // The graphic block only borrows the vector's storage, so the vector has to outlive the calls
    // below. Nothing here frees it.
    graphic.lights = const_cast<LightEntry*>(lights.data());
    graphic.lightCount = static_cast<uint8_t>(lights.size());
    int16_t landing[ComponentGraphicSlots] = {};
    VoxelEmitContext context;
    PrepareVoxelEmit(&context, MakeBlock(1, OpaqueMaterial), &ship_, 10, 10, 10, viewer, &graphic, landing);
    float factors[3];
    ComputeLightFactors(context, 0, 0, 0, factors);
    return {factors[0], factors[1], factors[2]};
  }
};

TEST_F(LightTest, FlashlightAndLightWeightsAtTheirLimits) {
  struct Row {
    const char* name;
    std::vector<LightEntry> lights;
    bool flashlight;
    MeshViewpoint viewer;
    float expected[3];
  };
  // The flashlight's colour (255, 250, 200) at full weight, as fractions of 255.
  const float full[3] = {1.0f, 250.0f / 255, 200.0f / 255};
  // The flashlight measures distance as the sum of the axis differences: a viewer at (14, 14, 10)
  // is 4 + 4 = 8 away, which gives weight 0.5. Point lights use the straight line: 4 blocks give
  // 0.75, so 100 becomes 75. Weights are full up to 1 and zero from 16 on. In the last row red
  // sums to 400 and is capped at 1, while green sums to 20.
  const Row rows[] = {
      {"flashlight at 0.5", {}, true, {10.5f, 10.0f, 10.0f}, {full[0], full[1], full[2]}},
      {"flashlight at 1", {}, true, {10.5f, 10.25f, 10.25f}, {full[0], full[1], full[2]}},
      {"flashlight at 8", {}, true, {14.0f, 14.0f, 10.0f}, {0.5f, 125.0f / 255, 100.0f / 255}},
      {"flashlight at 16", {}, true, {26.0f, 10.0f, 10.0f}, {0, 0, 0}},
      {"flashlight beyond 16", {}, true, {20.0f, 20.0f, 20.0f}, {0, 0, 0}},
      {"flashlight off", {}, false, {10.0f, 10.0f, 10.0f}, {0, 0, 0}},
      {"light at 1", {{1, 0, 0, 100, 150, 200, 0}}, false, {}, {100.0f / 255, 150.0f / 255, 200.0f / 255}},
      {"light at 4", {{0, 4, 0, 100, 100, 100, 0}}, false, {}, {75.0f / 255, 75.0f / 255, 75.0f / 255}},
      {"light at 16", {{0, 0, 16, 255, 255, 255, 0}}, false, {}, {0, 0, 0}},
      {"light beyond 16", {{16, 16, 0, 255, 255, 255, 0}}, false, {}, {0, 0, 0}},
      {"lights saturate", {{0, 0, 0, 200, 10, 0, 0}, {0, 0, 0, 200, 10, 0, 0}}, false, {},
       {1.0f, 20.0f / 255, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<float> factors = Factors(row.lights, row.flashlight, row.viewer);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(factors[channel], row.expected[channel], 1e-6);
  }
}

TEST_F(LightTest, TwelveLightsFollowTheWeightRuleAtEverySubVoxel) {
  // A fixed seed repeats the same trials on each run, so a failure can be reproduced.
  std::mt19937 random(8);
  // Halving truncates towards zero, so offsets run from -7 to 8. A light is then at most about
  // 13.9 blocks from a sub-voxel, inside the 16-block reach; the cut-off is left to the table
  // test.
  std::uniform_int_distribution<int> offset(-15, 16);
  std::uniform_int_distribution<int> colour(0, 255);
  for (int trial = 0; trial < 20; ++trial) {
    // Counts start at 1 and wrap after MaxLightsPerCell, so there is at least one light in each
    // trial.
    std::vector<LightEntry> lights(1 + trial % MaxLightsPerCell);
    for (LightEntry& light : lights)
      light = LightEntry{static_cast<int8_t>(offset(random) / 2), static_cast<int8_t>(offset(random) / 2),
                         static_cast<int8_t>(offset(random) / 2), static_cast<uint8_t>(colour(random)),
                         static_cast<uint8_t>(colour(random)), static_cast<uint8_t>(colour(random)), 0};
    // Odd trials switch the flashlight on; the reference sum below must use the same condition.
    Options.Flashlight = trial % 2;
    const MeshViewpoint viewer{10.0f + trial * 0.7f, 11.0f, 9.5f};
    GraphicBlock graphic{};
    graphic.lights = lights.data();
    graphic.lightCount = static_cast<uint8_t>(lights.size());
    int16_t landing[ComponentGraphicSlots] = {};
    VoxelEmitContext context;
    PrepareVoxelEmit(&context, MakeBlock(1, OpaqueMaterial), &ship_, 10, 10, 10, viewer, &graphic, landing);
    for (int sx = 0; sx < 16; ++sx)
      for (int sy = 0; sy < 16; ++sy)
        for (int sz = 0; sz < 16; ++sz) {
          // The rule, one light after the other.
          float px = 10 + sx / 16.0f, py = 10 + sy / 16.0f, pz = 10 + sz / 16.0f;
          float sums[3] = {0, 0, 0};
          if (trial % 2) {
            float w = LightWeight(fabsf(px - viewer.relX) + fabsf(py - viewer.relY) + fabsf(pz - viewer.relZ));
            sums[0] += 255 * w;
            sums[1] += 250 * w;
            sums[2] += 200 * w;
          }
          for (const LightEntry& light : lights) {
            double dx = 10 + light.dx - px, dy = 10 + light.dy - py, dz = 10 + light.dz - pz;
            // The reference takes its root from FastSqrt too, so the comparison is about the
            // weight rule and not about the precision of the root.
            float w = LightWeight(FastSqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)));
            sums[0] += light.r * w;
            sums[1] += light.g * w;
            sums[2] += light.b * w;
          }
          float factors[3];
          ComputeLightFactors(context, sx, sy, sz, factors);
          for (int channel = 0; channel < 3; ++channel) {
            // The cap applies to the finished sum, not to each light; capping earlier would change
            // nothing for one light but could hide an error with several.
            float expected = sums[channel] > 255 ? 1.0f : sums[channel] / 255;
            // Stops at the first mismatch, since the loops make 20 x 4096 x 3 = 245,760
            // comparisons.
            ASSERT_NEAR(factors[channel], expected, 1e-5) << trial << " " << sx << " " << sy << " " << sz;
          }
        }
  }
}

TEST_F(LightTest, ExtremeCoordinatesAndScruffinessStayInRange) {
  // Seeds and hash products wrap at 32 bits; a large scruffiness clamps the tint at 0.
  Fill(1, 255, 200, 200, 200);
  Finish(1);
  ship_.ComScruffiness = 50.0f;
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* graphic = Place(9999, 9999, 9999, block);
  AddWhiteLights(graphic, 2);
  ASSERT_EQ(BuildGraphicBlockMesh(block, &ship_, 9999, 9999, 9999, viewer_, graphic, nullptr), 1);
  // 1352 is the one-voxel shell of the block: 16^3 - 14^3 = 4096 - 2744.
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 1352);
  ship_.ComScruffiness = -3.0f;  // brightens, up to past 255 without the clamp
  ASSERT_EQ(BuildGraphicBlockMesh(block, &ship_, 9999, 9999, 9999, viewer_, graphic, nullptr), 1);
  // Byte 4 * p is the point's red, 200 in the picture. A brightened value that wrapped instead of
  // clamping would show up low: 260 would be stored as 4.
  for (int p = 0; p < GraphicDetailOf(graphic)->opaqueCount; ++p) ASSERT_GE(GraphicDetailOf(graphic)->opaqueColours[4 * p], 200);
}

// --- Instance emitters ---------------------------------------------------------------------

class InstanceEmitterTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    // Options outlives the test, so the capacity is put back in TearDown for the tests that
    // follow.
    savedCapacity_ = Options.RenderListCapacity;
    Options.RenderListCapacity = 4;  // room for one instance: every emitter has to grow
    // One instance takes four floats and four colour bytes, matching the capacity of 4.
    positions_ = static_cast<float*>(malloc(4 * sizeof(float)));
    colours_ = static_cast<uint8_t*>(malloc(4));
  }
  void TearDown() override {
    // Growing may have replaced the arrays, so these free whatever the members point to now.
    free(positions_);
    free(colours_);
    Options.RenderListCapacity = savedCapacity_;
    MeshTest::TearDown();
  }
  // Hands out the addresses of the members, so that an emitter which grows the arrays updates the
  // pointers and length the test reads afterwards.
  InstanceBackBuffer Buffer() { return InstanceBackBuffer{&length_, &positions_, &colours_}; }
  std::vector<float> Position(int instance) const {
    return std::vector<float>(positions_ + 4 * instance, positions_ + 4 * instance + 4);
  }
  std::vector<int> Colour(int instance) const {
    return std::vector<int>(colours_ + 4 * instance, colours_ + 4 * instance + 4);
  }

  // Counted in floats, four to an instance: 8 means two instances.
  uint32_t length_ = 0;
  float* positions_ = nullptr;
  uint8_t* colours_ = nullptr;

 private:
  int32_t savedCapacity_ = 0;
};

TEST_F(InstanceEmitterTest, CachedPointsGrowTheListAndRaiseRedByTheBias) {
  SetVoxel(1, 0, 255, 200, 100, 50);
  SetVoxel(1, 3 * 256 + 5, 255, 10, 20, 30);  // (A, B, C) = (3, 0, 5): sub-voxel (3, 5, 0)
  Finish(1);
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* graphic = Place(12, 13, 14, block);
  AddWhiteLights(graphic, 2);
  // The points must be meshed first, because EmitCachedPoints draws from the lists stored with the
  // graphic block.
  ASSERT_EQ(Mesh(graphic, block), 1);
  ASSERT_EQ(EmitCachedPoints(*graphic, Buffer(), 100), 1);
  EXPECT_EQ(length_, 8u);
  // The second instance needs 8 floats where 4 fit, and a single growth step covers it.
  EXPECT_EQ(Options.RenderListCapacity, 4 + InstanceGrowthFloats);
  EXPECT_EQ(Position(0), (std::vector<float>{12.0f, 13.0f, 14.0f, 1.0f}));
  // The bias of 100 takes red from 200 to 300, capped at 255; green and blue are left alone.
  EXPECT_EQ(Colour(0), (std::vector<int>{255, 100, 50, 255}));
  EXPECT_EQ(Position(1), (std::vector<float>{12.0f + 3 / 16.0f, 13.0f + 5 / 16.0f, 14.0f, 1.0f}));
  EXPECT_EQ(Colour(1), (std::vector<int>{110, 20, 30, 255}));
  GraphicBlock empty{};
  // A graphic block that was never meshed reports failure.
  EXPECT_EQ(EmitCachedPoints(empty, Buffer(), 0), 0);
}

TEST_F(InstanceEmitterTest, AvatarPicturesArePlacedByTheFacingOnly) {
  SetVoxel(1, 1 * 256 + 2 * 16 + 3, 255, 9, 8, 7);
  Finish(1);
  // Facing 0 succeeds but emits nothing, so the length stays at 0.
  EXPECT_EQ(EmitGraphicBlockPoints(MakeBlock(1, OpaqueMaterial, 0), 0, 0, 0, Buffer()), 1);
  EXPECT_EQ(length_, 0u);
  // Facing 3 places (A, B, C) at (A, C, 15 - B), whatever the spin.
  ASSERT_EQ(EmitGraphicBlockPoints(MakeBlock(1, OpaqueMaterial, 3, 2), 1, 2, 3, Buffer()), 1);
  ASSERT_EQ(length_, 4u);
  // (A, B, C) = (1, 2, 3) lands on (1, 3, 15 - 2 = 13) sixteenths from the corner (1, 2, 3).
  EXPECT_EQ(Position(0), (std::vector<float>{1 + 1 / 16.0f, 2 + 3 / 16.0f, 3 + 13 / 16.0f, 1.0f}));
  EXPECT_EQ(Colour(0), (std::vector<int>{9, 8, 7, 255}));
}

TEST_F(InstanceEmitterTest, AnimatedPointsAreRecolouredFromTheirFramesPicture) {
  SetVoxel(10, 0, 255, 200, 100, 50);
  SetVoxel(11, 0, 255, 20, 40, 60);
  // The offsets 1 and -1 join pictures 10 and 11 into a loop of two frames.
  Finish(10, 1);
  Finish(11, -1);
  Block block = MakeBlock(10, OpaqueMaterial);
  GraphicBlock* first = Place(5, 5, 5, block);
  ASSERT_EQ(Mesh(first, block), 1);
  // Seventeen draws of the first frame, then one of the second; the first frame was reloaded
  // on the way, so it comes back at once.
  std::vector<int> reds;
  for (int draw = 0; draw < 19; ++draw) {
    // Rewinding makes each draw overwrite instance 0, so Colour(0) belongs to the latest draw.
    length_ = 0;
    ASSERT_EQ(EmitAnimatedBlockPoints(block, first, Buffer(), 5.0f, 5.0f, 5.0f, ship_), 1);
    ASSERT_EQ(length_, 4u);
    reds.push_back(Colour(0)[0]);
  }
  EXPECT_EQ(reds[16], 200);
  // Blue comes out as 40 although the picture holds 50, while red and green keep their values,
  // even with the viewer at the block's own corner.
  EXPECT_EQ(Colour(0), (std::vector<int>{200, 100, 40, 255}));
  EXPECT_EQ(reds[17], 20);
  EXPECT_EQ(reds[18], 200);
  // Far from the viewer the points fade out.
  length_ = 0;
  // At 45 blocks the point is still emitted and the call still succeeds; it fades to black, with
  // alpha kept at 255.
  ASSERT_EQ(EmitAnimatedBlockPoints(block, first, Buffer(), 50.0f, 5.0f, 5.0f, ship_), 1);
  EXPECT_EQ(Colour(0), (std::vector<int>{0, 0, 0, 255}));
}

}  // namespace
