// The graphic-block mesher: orientation, the visible-voxel walk, the four point lists, the
// placement preview and the animation frame ring.
#include <set>
#include <vector>

#include "render/mesher_fixture.h"
#include "ship/subvoxel.h"

namespace {

// Goes through all 24 orientations (6 facings x 4 spins) and all 16^3 = 4096 slots. Each slot is
// turned into block coordinates and must come back as the same slot by two routes:
// MapSubVoxelIndex and the orientation's own SubVoxelToSlot.
TEST(SubVoxelOrientationTest, EveryOrientationIsTheInverseOfMapSubVoxelIndex) {
  for (uint8_t facing = 1; facing <= 6; ++facing) {
    for (uint8_t spin = 0; spin < 4; ++spin) {
      SubVoxelOrientation orientation;
      ASSERT_EQ(GetSubVoxelOrientation(facing, spin, &orientation), 1);
      for (int slot = 0; slot < 4096; ++slot) {
        int sx, sy, sz;
        SlotToSubVoxel(orientation, slot, &sx, &sy, &sz);
        ASSERT_EQ(MapSubVoxelIndex(sx, sy, sz, facing, spin), slot)
            << "facing " << int(facing) << " spin " << int(spin) << " slot " << slot;
        ASSERT_EQ(SubVoxelToSlot(orientation, sx, sy, sz), slot);
        // The strides step the slot exactly as a step along each block axis does.
        const int at[3] = {sx, sy, sz};
        for (int axis = 0; axis < 3; ++axis) {
          // A block is 16 sub-voxels wide, so a step from 15 would leave it and has no slot to
          // compare with.
          if (at[axis] == 15) continue;
          int step[3] = {sx, sy, sz};
          ++step[axis];
          ASSERT_EQ(MapSubVoxelIndex(step[0], step[1], step[2], facing, spin),
                    slot + orientation.strides[axis]);
        }
      }
    }
  }
}

TEST(SubVoxelOrientationTest, FacingsOutsideOneToSixHaveNoOrientation) {
  SubVoxelOrientation orientation;
  // 0 and 7 are the values just outside the valid range at either end.
  EXPECT_EQ(GetSubVoxelOrientation(0, 0, &orientation), 0);
  EXPECT_EQ(GetSubVoxelOrientation(7, 3, &orientation), 0);
}

class MesherTest : public MeshTest {};

// An empty picture still counts as meshed: the lists are allocated with a count of zero, so
// HasMesh holds. With no point to average, the colour stored before the build must stay as it was.
TEST_F(MesherTest, EmptyPictureGivesFourEmptyListsAndKeepsAverageColour) {
  Finish(1);
  GraphicBlock* graphic = Place(5, 5, 5, MakeBlock(1, OpaqueMaterial));
  EnsureGraphicDetail(graphic)->averageColour[0] = 7;
  EnsureGraphicDetail(graphic)->averageColour[1] = 8;
  EnsureGraphicDetail(graphic)->averageColour[2] = 9;
  ASSERT_EQ(Mesh(graphic, MakeBlock(1, OpaqueMaterial)), 1);
  EXPECT_TRUE(HasMesh(*graphic));
  EXPECT_NE(GraphicDetailOf(graphic)->translucentPoints, nullptr);
  EXPECT_NE(GraphicDetailOf(graphic)->halfResPoints, nullptr);
  EXPECT_NE(GraphicDetailOf(graphic)->quarterResPoints, nullptr);
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->translucentCount, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->halfResCount, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->quarterResCount, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[0], 7);
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[1], 8);
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[2], 9);
}

// The picture is full, so only the zero coordinate can be the cause of the refusal. One case is
// run for each axis.
TEST_F(MesherTest, ACoordinateOfZeroGivesNoMeshAndTouchesNothing) {
  Fill(1, 255);
  Finish(1);
  const uint16_t cells[3][3] = {{0, 5, 5}, {5, 0, 5}, {5, 5, 0}};
  for (const auto& cell : cells) {
    GraphicBlock graphic{};
    graphic.x = cell[0];
    graphic.y = cell[1];
    graphic.z = cell[2];
    // Set before the copy is taken, so a refused build that cleared the dirty flag would fail the
    // memcmp below.
    graphic.flags = GraphicMeshDirty;
    GraphicBlock before = graphic;
    EXPECT_EQ(BuildGraphicBlockMesh(MakeBlock(1, OpaqueMaterial), &ship_, cell[0], cell[1], cell[2],
                                    viewer_, &graphic, nullptr),
              0);
    EXPECT_EQ(memcmp(&before, &graphic, sizeof graphic), 0);
  }
}

TEST_F(MesherTest, AFullCubeKeepsItsSurfaceAtEveryLevel) {
  Fill(1, 255, 255, 255, 255);
  Finish(1);
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* graphic = Place(20, 20, 20, block);
  // Two white lights saturate every channel, so the colours checked below are those of the
  // picture, undimmed.
  AddWhiteLights(graphic, 2);
  graphic->flags |= GraphicMeshDirty;
  ASSERT_EQ(Mesh(graphic, block), 1);
  // A successful build clears the dirty flag; other flags are masked out of the check.
  EXPECT_EQ(graphic->flags & GraphicMeshDirty, 0);
  // That is 4096 - 2744: the inner 14 x 14 x 14 sub-voxels are enclosed on every side and give no
  // point.
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 1352);  // 16^3 - 14^3
  EXPECT_EQ(GraphicDetailOf(graphic)->translucentCount, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->halfResCount, 296);   // 8^3 - 6^3 cells touch the surface
  EXPECT_EQ(GraphicDetailOf(graphic)->quarterResCount, 56);  // 4^3 - 2^3
  for (int p = 0; p < GraphicDetailOf(graphic)->opaqueCount; ++p) {
    // Colours lie beside the points in a separate array, four bytes (red, green, blue, alpha) to a
    // point.
    const uint8_t* colour = GraphicDetailOf(graphic)->opaqueColours + 4 * p;
    ASSERT_EQ(colour[0], 255);
    ASSERT_EQ(colour[3], 255);
  }
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[0], 255);
  // Points come in increasing slot order.
  for (int p = 1; p < GraphicDetailOf(graphic)->opaqueCount; ++p)
    ASSERT_LT(GraphicDetailOf(graphic)->opaquePoints[p - 1].index, GraphicDetailOf(graphic)->opaquePoints[p].index);
}

// Of the 16 x 16 sub-voxels on the shared face, the outer ring also lies on other, open faces and
// stays. Only the inner 14 x 14 = 196 are covered, which leaves 1352 - 196 = 1156 points.
TEST_F(MesherTest, AnOpaqueNeighbourHidesTheInnerPartOfTheSharedFace) {
  Fill(1, 255);
  Finish(1);
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* graphic = Place(20, 20, 20, block);
  Place(21, 20, 20, block);
  ASSERT_EQ(Mesh(graphic, block), 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 1352 - 14 * 14);
}

TEST_F(MesherTest, EveryOrientationPutsEachSlotWhereMapSubVoxelIndexFindsIt) {
  // A slot is 256a + 16b + c with each part from 0 to 15. The first and last slots are opposite
  // corners; the two between, 291 and 3964, have three different parts, so a swapped or mirrored
  // axis moves them elsewhere.
  const int slots[] = {0, 1 * 256 + 2 * 16 + 3, 15 * 256 + 7 * 16 + 12, 4095};
  for (int slot : slots) SetVoxel(1, slot, 255, 10, 20, 30);
  Finish(1);
  for (uint8_t facing = 1; facing <= 6; ++facing) {
    for (uint8_t spin = 0; spin < 4; ++spin) {
      Block block = MakeBlock(1, OpaqueMaterial, facing, spin);
      GraphicBlock* graphic = Place(30, 30, 30, block);
      ASSERT_EQ(Mesh(graphic, block), 1);
      ASSERT_EQ(GraphicDetailOf(graphic)->opaqueCount, 4);
      std::set<int> shown;
      for (int p = 0; p < GraphicDetailOf(graphic)->opaqueCount; ++p) {
        const MeshPoint& point = GraphicDetailOf(graphic)->opaquePoints[p];
        // Takes the point's stored position back to a sub-voxel coordinate and asks the reference
        // mapping for the slot; it must be the one the point says it came from.
        EXPECT_EQ(MapSubVoxelIndex(MeshPointCoordinate(point.x), MeshPointCoordinate(point.y),
                                   MeshPointCoordinate(point.z), facing, spin),
                  point.index);
        shown.insert(point.index);
      }
      // With the count of 4 checked above, equal sets mean that each slot was drawn exactly once.
      EXPECT_EQ(shown, std::set<int>(std::begin(slots), std::end(slots)));
    }
  }
}

// A full picture is used so that empty lists can come only from the block's state or facing. The
// build still returns 1 and leaves a mesh, unlike the zero coordinate case, which returns 0 and
// touches nothing.
TEST_F(MesherTest, BlocksThatAreNotIntactOrHaveNoFacingGetEmptyLists) {
  Fill(1, 255);
  Finish(1);
  const Block blocks[] = {MakeBlock(1, OpaqueMaterial, 1, 0, Damaged),
                          MakeBlock(1, OpaqueMaterial, 0, 0), MakeBlock(1, OpaqueMaterial, 7, 0)};
  for (const Block& block : blocks) {
    GraphicBlock* graphic = Place(8, 8, 8, block);
    ASSERT_EQ(Mesh(graphic, block), 1);
    EXPECT_TRUE(HasMesh(*graphic));
    EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount + GraphicDetailOf(graphic)->translucentCount + GraphicDetailOf(graphic)->halfResCount, 0);
  }
}

TEST_F(MesherTest, TheWalkIsBoundedByThePicture) {
  // A hand-made visible-voxel list: every skipped slot holds run 0 and three slots are visible.
  const int visible[] = {100, 2000, 4095};
  for (int slot : visible) SetVoxel(1, slot, 255);
  // Written by hand in place of calling Finish, which would fill in the runs. With every run at 0
  // the walk has to advance one slot at a time and still find all three.
  ComponentGraphic* list = Components[1].visibleVoxels;
  memset(list, 0, sizeof *list);
  for (int slot : visible) list->voxels[slot] = Voxel(1, slot);
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* graphic = Place(9, 9, 9, block);
  ASSERT_EQ(Mesh(graphic, block), 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 3);

  // A run long enough to run past the last slot ends the walk there.
  list->voxels[3000].run[0] = 0xFF;
  // The skip from slot 3000 passes 4095, so that visible slot is not reached and only 100 and 2000
  // remain.
  list->voxels[3000].run[1] = 0xFF;
  ASSERT_EQ(Mesh(graphic, block), 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 2);
}

// The slots are two apart, so no drawn sub-voxel touches another. For kind 254 the red byte is the
// shade and the colour comes from the material, here (200, 100, 50).
TEST_F(MesherTest, ColoursFollowTheKindOfEachSlot) {
  SetVoxel(1, 0, 255, 200, 100, 50);   // opaque: the picture's colour
  SetVoxel(1, 2, 100, 200, 100, 50);   // translucent: 0.6 of it, alpha = kind
  SetVoxel(1, 4, 254, 0, 0, 0);        // material colour, shade 0 -> 0.4
  SetVoxel(1, 6, 254, 255, 0, 0);      // material colour, full shade
  SetVoxel(1, 8, 1, 255, 255, 255);    // kind 1: never drawn unless beside damage
  GraphicBlock* graphic = nullptr;
  ASSERT_EQ(MeshLitComponent(OpaqueMaterial, 40, 40, 40, &graphic), 1);
  // Slots 0, 4 and 6, in that order. Slot 2 goes to the translucent list and slot 8, of kind 1, to
  // neither.
  ASSERT_EQ(GraphicDetailOf(graphic)->opaqueCount, 3);
  ASSERT_EQ(GraphicDetailOf(graphic)->translucentCount, 1);
  const uint8_t* opaque = GraphicDetailOf(graphic)->opaqueColours;
  EXPECT_EQ(std::vector<int>(opaque, opaque + 4), (std::vector<int>{200, 100, 50, 255}));
  // Shade 0 leaves 0.4 of the material's colour: 200 x 0.4 = 80, 100 x 0.4 = 40 and 50 x 0.4 = 20.
  EXPECT_EQ(std::vector<int>(opaque + 4, opaque + 8), (std::vector<int>{80, 40, 20, 255}));
  EXPECT_EQ(std::vector<int>(opaque + 8, opaque + 12), (std::vector<int>{200, 100, 50, 255}));
  const uint8_t* translucent = GraphicDetailOf(graphic)->translucentColours;
  EXPECT_EQ(std::vector<int>(translucent, translucent + 4), (std::vector<int>{120, 60, 30, 100}));
}

// The same kind 254 voxel lands in the opaque list when the material's opacity is 255; here the
// opacity of 128 sends it to the other one.
TEST_F(MesherTest, TranslucentMaterialColourGoesToTheTranslucentList) {
  SetVoxel(1, 0, 254, 255, 0, 0);
  GraphicBlock* graphic = nullptr;
  ASSERT_EQ(MeshLitComponent(TranslucentMaterial, 40, 40, 40, &graphic), 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->opaqueCount, 0);
  ASSERT_EQ(GraphicDetailOf(graphic)->translucentCount, 1);
  // Base 0.2 of the material's colour; alpha: opacity + (255 - opacity) x (1 - shade / 255).
  const uint8_t* colour = GraphicDetailOf(graphic)->translucentColours;
  // 0.2 x (40, 80, 120) is (8, 16, 24). At full shade the second term of the alpha is 127 x 0, so
  // the material's own opacity of 128 remains.
  EXPECT_EQ(std::vector<int>(colour, colour + 4), (std::vector<int>{8, 16, 24, 128}));
}

// The only voxel is in slot 0 and becomes point 0 of its list, so a reduced level that took 0 to
// mean no point would come out empty. Being alone, it also passes its colour unchanged to both
// reduced levels and to the average.
TEST_F(MesherTest, TheFirstPointsOfEachListTakePartInTheReducedLevels) {
  SetVoxel(1, 0, 255, 90, 60, 30);
  GraphicBlock* graphic = nullptr;
  ASSERT_EQ(MeshLitComponent(OpaqueMaterial, 3, 3, 3, &graphic), 1);
  ASSERT_EQ(GraphicDetailOf(graphic)->halfResCount, 1);
  ASSERT_EQ(GraphicDetailOf(graphic)->quarterResCount, 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->halfResPoints[0].index, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->quarterResPoints[0].index, 0);
  EXPECT_EQ(GraphicDetailOf(graphic)->halfResColours[0], 90);
  EXPECT_EQ(GraphicDetailOf(graphic)->quarterResColours[1], 60);
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[0], 90);
  EXPECT_EQ(GraphicDetailOf(graphic)->averageColour[2], 30);
}

TEST_F(MesherTest, HalfResolutionCellsCountTranslucentPointsFromAlpha151) {
  struct Case {
    uint8_t alpha;
    int halfPoints;
  };
  // The two alphas stand on either side of the threshold. In both cases the full list keeps all
  // eight points; only the reduced levels drop them at 150.
  for (Case c : {Case{150, 0}, Case{151, 1}}) {
    Fill(1, 0);
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 2; ++k) SetVoxel(1, a * 256 + b * 16 + k, c.alpha);
    // The eight voxels fill one 2 x 2 x 2 cell at the corner of the block, so the half and quarter
    // levels can each hold one point at most.
    GraphicBlock* graphic = nullptr;
    ASSERT_EQ(MeshLitComponent(OpaqueMaterial, 3, 3, 3, &graphic), 1);
    EXPECT_EQ(GraphicDetailOf(graphic)->translucentCount, 8);
    EXPECT_EQ(GraphicDetailOf(graphic)->halfResCount, c.halfPoints) << "alpha " << int(c.alpha);
    EXPECT_EQ(GraphicDetailOf(graphic)->quarterResCount, c.halfPoints);
    // AddWhiteLights allocates a new list on every pass and overwrites the pointer, so this pass's
    // list is freed first.
    free(graphic->lights);
    graphic->lights = nullptr;
  }
}

// A sub-voxel that faces a destroyed one is drawn as a damage point: opaque, at 0.65 of the
// picture's colour. Kind 100 would otherwise go to the translucent list, so the second pass checks
// that damage overrides the kind.
TEST_F(MesherTest, ADestroyedNeighbourSubVoxelGivesADamagePointAlsoWhenTranslucent) {
  for (uint8_t kind : {uint8_t(255), uint8_t(100)}) {
    Fill(1, kind, 200, 200, 200);
    Fill(2, 255);
    Finish(1);
    Finish(2);
    Block block = MakeBlock(1, OpaqueMaterial);
    GraphicBlock* graphic = Place(50, 50, 50, block);
    AddWhiteLights(graphic, 2);
    // The +x neighbour is damaged, with its sub-voxel (0, 8, 8) destroyed.
    GraphicBlock* neighbour = Place(51, 50, 50, MakeBlock(2, OpaqueMaterial, 1, 0, Damaged));
    // The bitmap of an earlier pass may still hang on this cell, so it is released before a new,
    // zeroed one replaces it.
    free(GraphicDetailOf(neighbour)->damageBits);
    EnsureGraphicDetail(neighbour)->damageBits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
    int destroyed = MapSubVoxelIndex(0, 8, 8, 1, 0);
    // The bitmap holds one bit per slot: the slot divided by 8 picks the byte and its low three
    // bits pick the bit. A zero bit means the sub-voxel is still there.
    EnsureGraphicDetail(neighbour)->damageBits[destroyed >> 3] |= static_cast<uint8_t>(1 << (destroyed & 7));
    ASSERT_EQ(Mesh(graphic, block), 1);
    // (15, 8, 8) touches the neighbour's (0, 8, 8) across the +x face. It lies in the inner part
    // of that face, away from the edges that stay open anyway.
    int wanted = MapSubVoxelIndex(15, 8, 8, 1, 0);
    bool found = false;
    for (int p = 0; p < GraphicDetailOf(graphic)->opaqueCount; ++p) {
      if (GraphicDetailOf(graphic)->opaquePoints[p].index != wanted) continue;
      found = true;
      EXPECT_EQ(GraphicDetailOf(graphic)->opaqueColours[4 * p], 130);  // 200 x 0.65
      EXPECT_EQ(GraphicDetailOf(graphic)->opaqueColours[4 * p + 3], 255);
    }
    EXPECT_TRUE(found) << "kind " << int(kind);
    free(graphic->lights);
    graphic->lights = nullptr;
  }
}

// The preview's alpha decides both the list and the brightness, so even the opaque voxels of a
// full cube come out translucent. The reduced levels stay empty.
TEST_F(MesherTest, ThePreviewPutsEveryPointInTheTranslucentList) {
  Fill(1, 255, 10, 20, 30);
  // The one translucent voxel sits in a corner, where its neighbours are surface points already,
  // so the count stays at 1352.
  SetVoxel(1, 0, 100, 10, 20, 30);
  Finish(1);
  Block block = MakeBlock(1, OpaqueMaterial);
  GraphicBlock preview{};
  preview.x = preview.y = preview.z = 60;
  AddWhiteLights(&preview, 1);
  struct Case {
    uint8_t alpha;
    uint8_t red;  // 200 and above: the picture's colour; below: 0.6 of it
  };
  for (Case c : {Case{200, 10}, Case{120, 6}}) {
    ASSERT_EQ(BuildPreviewMesh(block, &ship_, 60, 60, 60, viewer_, &preview, c.alpha), 1);
    EXPECT_EQ(GraphicDetailOf(preview)->opaqueCount, 0);
    EXPECT_EQ(GraphicDetailOf(preview)->translucentCount, 1352);
    EXPECT_EQ(GraphicDetailOf(preview)->halfResCount, 0);
    EXPECT_EQ(GraphicDetailOf(preview)->quarterResCount, 0);
    for (int p = 0; p < GraphicDetailOf(preview)->translucentCount; ++p) {
      const uint8_t* colour = GraphicDetailOf(preview)->translucentColours + 4 * p;
      // This holds for slot 0 too: its brightness follows the preview's alpha, not its own kind of
      // 100.
      ASSERT_EQ(colour[0], c.red);
      // Slot 0 takes the smaller of its own alpha and the preview's, which is 100 in both cases.
      ASSERT_EQ(colour[3], GraphicDetailOf(preview)->translucentPoints[p].index == 0 ? std::min<int>(100, c.alpha) : c.alpha);
    }
  }
  // This block is a local and not part of the ship's tree, so TearDown does not reach its mesh or
  // its lights.
  FreeGraphicBlockMesh(&preview);
  free(preview.lights);
}

// --- Animation frames -----------------------------------------------------------------------

class AnimationTest : public MeshTest {
 protected:
  // Gives each component one opaque voxel whose red value is the component's number, so a frame's
  // first colour byte tells which component it shows. The base SetUp has to run first because it
  // installs the catalogue written to here.
  void SetUp() override {
    MeshTest::SetUp();
    for (uint16_t c = 1; c < ComponentRecords; ++c) SetVoxel(c, 0, 255, static_cast<uint8_t>(c));
  }
  // Frames reached from the first one, up to and including the end-marked one.
  static std::vector<GraphicBlock*> Chain(GraphicBlock* first) {
    std::vector<GraphicBlock*> frames;
    // The limit of 200 ends the loop even on a ring in which no frame carries the end mark.
    for (GraphicBlock* at = first; at && frames.size() < 200; at = GraphicDetailOf(at)->nextFrame) {
      frames.push_back(at);
      if (GraphicDetailOf(at)->frameDuration & LastFrameBit) break;
    }
    return frames;
  }
};

// Links are offsets between component numbers: 10 + 1 = 11, 11 + 1 = 12 and 12 - 2 = 10, which
// closes the ring. Finish gives every linked component a duration of 17.
TEST_F(AnimationTest, LinksOfPlusOnePlusOneMinusTwoGiveAThreeFrameRing) {
  Finish(10, 1);
  Finish(11, 1);
  Finish(12, -2);
  Block block = MakeBlock(10, OpaqueMaterial);
  GraphicBlock* first = Place(7, 7, 7, block);
  AddWhiteLights(first, 2);
  ASSERT_EQ(Mesh(first, block), 1);
  std::vector<GraphicBlock*> frames = Chain(first);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(GraphicDetailOf(frames[2])->nextFrame, first);
  EXPECT_TRUE(GraphicDetailOf(frames[2])->frameDuration & LastFrameBit);
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(HasMesh(*frames[f]));
    EXPECT_EQ(GraphicDetailOf(frames[f])->opaqueColours[0], 10 + f);  // each frame shows its own component
    EXPECT_EQ(frames[f]->x, 7);
  }
  // Each frame is drawn 17 times in turn; then every countdown reloads.
  for (int round = 0; round < 2; ++round) {
    // One round is 3 x 17 = 51 draws. The second round passes only if each countdown was reloaded
    // when its frame ended.
    for (int f = 0; f < 3; ++f)
      for (int draw = 0; draw < 17; ++draw) ASSERT_EQ(SelectAnimationFrame(first), frames[f]);
  }
  // Rebuilding replaces the whole ring.
  ASSERT_EQ(Mesh(first, block), 1);
  // Still three frames: the old ones are not kept and appended to.
  EXPECT_EQ(Chain(first).size(), 3u);
}

// Component 20 has no link and 21 is a last frame with no frame after it, so neither gets a ring.
// Their countdown is 127 in the low seven bits, even for 21, whose own duration is 17.
TEST_F(AnimationTest, StillAndLoneLastFrameComponentsHold) {
  Finish(20, 0);
  Finish(21, -1);
  for (uint16_t component : {uint16_t(20), uint16_t(21)}) {
    Block block = MakeBlock(component, OpaqueMaterial);
    GraphicBlock* graphic = Place(7, 7, 7, block);
    ASSERT_EQ(Mesh(graphic, block), 1);
    EXPECT_EQ(GraphicDetailOf(graphic)->nextFrame, nullptr);
    EXPECT_EQ(GraphicDetailOf(graphic)->frameCountdown & 0x7F, 127);
    // 300 draws are more than twice 127, so a countdown that did run down would have reached its
    // end.
    for (int draw = 0; draw < 300; ++draw) ASSERT_EQ(SelectAnimationFrame(graphic), graphic);
    EXPECT_EQ(GraphicDetailOf(graphic)->frameCountdown & 0x7F, 127);
  }
}

TEST_F(AnimationTest, BrokenChainsHoldOnTheirLastBuiltFrame) {
  // A link out of the catalogue: the first frame holds.
  Finish(79, 5);
  // 79 + 5 = 84 lies past the catalogue's terminator at record 80.
  Block outside = MakeBlock(79, OpaqueMaterial);
  GraphicBlock* graphic = Place(7, 7, 7, outside);
  ASSERT_EQ(Mesh(graphic, outside), 1);
  EXPECT_EQ(GraphicDetailOf(graphic)->nextFrame, nullptr);
  EXPECT_EQ(SelectAnimationFrame(graphic), graphic);

  // A chain that never closes (every link +1 up to the end of the catalogue) is capped.
  for (uint16_t c = 1; c < ComponentRecords; ++c) Finish(c, 1);
  Block endless = MakeBlock(1, OpaqueMaterial);
  GraphicBlock* first = Place(8, 8, 8, endless);
  ASSERT_EQ(Mesh(first, endless), 1);
  std::vector<GraphicBlock*> frames = Chain(first);
  ASSERT_EQ(frames.size(), static_cast<size_t>(MaxAnimationChainFrames));
  EXPECT_EQ(GraphicDetailOf(frames.back())->nextFrame, nullptr);
  // Zero in the low seven bits marks the frame to hold on, since there is no next one to go to.
  EXPECT_EQ(GraphicDetailOf(frames.back())->frameDuration & 0x7F, 0);
  // The walk reaches the held frame and stays there.
  GraphicBlock* shown = nullptr;
  // 17 draws for each frame bring the walk to the end of the chain; the five more show that it
  // does not move on.
  for (int draw = 0; draw < 17 * MaxAnimationChainFrames + 5; ++draw) shown = SelectAnimationFrame(first);
  EXPECT_EQ(shown, frames.back());
}

// A zeroed block has no mesh, and like a null pointer it yields null, so the caller has nothing to
// draw.
TEST_F(AnimationTest, AFrameWithoutAMeshEndsTheWalk) {
  GraphicBlock empty{};
  EXPECT_EQ(SelectAnimationFrame(&empty), nullptr);
  EXPECT_EQ(SelectAnimationFrame(nullptr), nullptr);
}

// Links of +1 and -1 make a ring of two frames, 10 and 11. The reset starts at the first and
// returns the end-marked one.
TEST_F(AnimationTest, ResetAnimationChainReloadsUpToTheEndMark) {
  Finish(10, 1);
  Finish(11, -1);
  Block block = MakeBlock(10, OpaqueMaterial);
  GraphicBlock* first = Place(7, 7, 7, block);
  ASSERT_EQ(Mesh(first, block), 1);
  // The top bit is separate from the count in the low seven bits. The reset must take 3 back to
  // the duration of 17 and leave that bit set, giving 0x80 | 17.
  EnsureGraphicDetail(first)->frameCountdown = 0x80 | 3;
  EnsureGraphicDetail(GraphicDetailOf(first)->nextFrame)->frameCountdown = 0;
  EXPECT_EQ(ResetAnimationChain(first), GraphicDetailOf(first)->nextFrame);
  EXPECT_EQ(GraphicDetailOf(first)->frameCountdown, 0x80 | 17);
  EXPECT_EQ(GraphicDetailOf(GraphicDetailOf(first)->nextFrame)->frameCountdown, 17);
}

}  // namespace
