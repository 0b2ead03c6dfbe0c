// The scene builder and the instance emitters on a small fake ship, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "render/emitters.h"
#include "render/frame.h"
#include "render/mesher.h"
#include "render/scene.h"
#include "render/scene_fixture.h"
#include "ship/debris.h"
#include "support/test_support.h"

namespace {

struct Instance {
  float x, y, z, scale;
  uint8_t r, g, b, a;
};

std::vector<Instance> BackInstances(const RenderListRecord& list, uint32_t from = 0) {
  std::vector<Instance> out;
  for (uint32_t i = from; i + 4 <= list.backLength; i += 4) {
    const float* p = list.backPositions + i;
    const uint8_t* c = list.backColours + i;
    out.push_back({p[0], p[1], p[2], p[3], c[0], c[1], c[2], c[3]});
  }
  return out;
}

std::vector<Instance> FrontInstances(const RenderListRecord& list) {
  std::vector<Instance> out;
  for (uint32_t i = 0; i + 4 <= list.frontLength; i += 4) {
    const float* p = list.frontPositions + i;
    const uint8_t* c = list.frontColours + i;
    out.push_back({p[0], p[1], p[2], p[3], c[0], c[1], c[2], c[3]});
  }
  return out;
}

// Gives a graphic block a hand-made mesh: `opaque` points (all at sub-voxel 0) and so on.
void GiveMesh(GraphicBlock* g, int opaque, int half, int quarter, int translucent) {
  auto list = [](int16_t* count, MeshPoint** points, uint8_t** colours, int n) {
    *count = static_cast<int16_t>(n);
    *points = static_cast<MeshPoint*>(calloc(static_cast<size_t>(n) + 1, sizeof(MeshPoint)));
    *colours = static_cast<uint8_t*>(calloc(static_cast<size_t>(n) + 1, 4));
    for (int i = 0; i < n; ++i) (*colours)[4 * i + 3] = 255;
  };
  GraphicDetail* d = EnsureGraphicDetail(g);
  list(&d->opaqueCount, &d->opaquePoints, &d->opaqueColours, opaque);
  list(&d->halfResCount, &d->halfResPoints, &d->halfResColours, half);
  list(&d->quarterResCount, &d->quarterResPoints, &d->quarterResColours, quarter);
  list(&d->translucentCount, &d->translucentPoints, &d->translucentColours, translucent);
  d->frameDuration = 255;  // a still block: its frame holds
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
  }
  // One block at (5, 5, 5) under the zero view-projection matrix; the player's cursor hits it
  // holding a solid block.
  Player& CursorOnOneBlock() {
    world_.Put(5, 5, 5);
    world_.Finish();
    const float zero[16] = {};
    PublishViewProjectionMatrix(zero);
    Player& p = world_.player();
    p.target.cursorBlock = SceneWorld::MakeBlock(SolidComponent, RockMaterial);
    p.target.hitX = p.target.hitY = p.target.hitZ = 5;
    return p;
  }

  FreshDirectory directory_;
  SceneWorld world_;
};

// --- Budget -----------------------------------------------------------------------------------

TEST(VoxelBudgetTable, SplitsTheBudgetWithAndWithoutLevelOfDetail) {
  struct Case {
    int32_t maxVoxels;
    uint32_t visible;
    int32_t other;
    bool lod;
    uint32_t total, high, mid;
  };
  const Case cases[] = {
      {1000, 100, 0, true, 950, 570, 855},
      {1000, 100, 0, false, 950, 950, 0},
      {1000, 100, 150, true, 800, 480, 720},
      {1000000, 0, 0, true, 1000000, 600000, 900000},
      // Used up or negative: nothing but cubes, never a wrapped huge budget.
      {1000, 3000, 0, true, 0, 0, 0},
      {1000, 0, 5000, false, 0, 0, 0},
      {-5, 0, 0, true, 0, 0, 0},
      {0, 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    VoxelBudget b = ComputeVoxelBudget(c.maxVoxels, c.visible, c.other, c.lod);
    EXPECT_EQ(b.total, c.total) << c.maxVoxels << " " << c.visible << " " << c.other;
    EXPECT_EQ(b.high, c.high) << c.maxVoxels << " " << c.visible << " " << c.other;
    EXPECT_EQ(b.mid, c.mid) << c.maxVoxels << " " << c.visible << " " << c.other;
  }
}

TEST(SceneComparators, AreThreeWayWithTiesEqual) {
  VisibleBlock a{}, b{};
  a.distance = 1.0f;
  b.distance = 2.0f;
  EXPECT_LT(CompareVisibleBlockDistance(&a, &b), 0);
  EXPECT_GT(CompareVisibleBlockDistance(&b, &a), 0);
  EXPECT_EQ(CompareVisibleBlockDistance(&a, &a), 0);
  float x = 1.0f, y = 2.0f;
  EXPECT_GT(CompareFloatsDescending(&x, &y), 0);
  EXPECT_LT(CompareFloatsDescending(&y, &x), 0);
  EXPECT_EQ(CompareFloatsDescending(&x, &x), 0);
  EXPECT_LT(CompareFloatsAscending(&x, &y), 0);
  EXPECT_EQ(CompareFloatsAscending(&y, &y), 0);
  // Many equal keys: qsort with a consistent comparator keeps within the array.
  std::vector<VisibleBlock> same(5000);
  for (VisibleBlock& v : same) v.distance = 3.0f;
  qsort(same.data(), same.size(), sizeof(VisibleBlock), CompareVisibleBlockDistance);
  for (const VisibleBlock& v : same) EXPECT_EQ(v.distance, 3.0f);
}

// --- Phases -----------------------------------------------------------------------------------

// Ten hand-meshed entries at distances 0..9, each with 10 opaque, 5 half-resolution and 2
// quarter-resolution points; entries 3, 4 and 6 are MaybeVisible. With MaxVoxels 45 the budget
// is B 40, H 24, M 36.
TEST_F(SceneTest, PhasesSpendTheBudgetNearestFirst) {
  Options.MaxVoxels = 45;
  Options.LevelOfDetail = 1;
  Options.HighQualityTransparency = 0;
  Options.CachePerFrame = 0;
  GraphicBlock blocks[10] = {};
  RenderListRecord& list = RenderList;
  list.visibleCount = 0;
  for (int i = 9; i >= 0; --i) {  // appended farthest first: the sort must reorder them
    GraphicBlock& g = blocks[i];
    g.x = static_cast<uint16_t>(100 + i);
    g.y = g.z = 100;
    g.flags = (i == 3 || i == 4 || i == 6) ? MaybeVisible : Visible;
    GiveMesh(&g, 10, 5, 2, 0);
    list.visible[list.visibleCount++] = VisibleBlock{static_cast<float>(i), &g,
                                                     SceneWorld::MakeBlock(SolidComponent, RockMaterial)};
  }
  list.backLength = 0;
  list.otherInstances = 0;
  uint32_t n = EmitVisibleBlocksByDetail(&list, world_.player(), &world_.ship());
  EXPECT_EQ(n, 3u);
  // The scale each entry was drawn with, in the order of the list.
  std::vector<Instance> all = BackInstances(list);
  std::vector<float> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), 10, 1.0f);  // full detail
  expected.insert(expected.end(), 2, 4.0f);   // 3: MaybeVisible, quarter list
  expected.insert(expected.end(), 2, 4.0f);   // 4: MaybeVisible, quarter list
  expected.insert(expected.end(), 5, 2.0f);   // 5: half list
  expected.insert(expected.end(), 4, 15.875f);  // 6: MaybeVisible cube; 7-9 past the budget
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].scale, expected[i]) << i;
  // The farthest block is drawn too, as a cube at its cell.
  EXPECT_FLOAT_EQ(all.back().x, 109 + CubeOffset);
  for (GraphicBlock& g : blocks) FreeGraphicBlockMesh(&g);
}

TEST_F(SceneTest, TheVisibleListIsSortedNearestFirstAndTiesKeepTheirOrder) {
  Options.CachePerFrame = 0;
  Options.MaxVoxels = 0;  // every entry is one cube: only the order is looked at
  std::vector<GraphicBlock> blocks(6000);
  RenderListRecord& list = RenderList;
  list.visibleCount = 0;
  CollectVisibleGraphicBlocks(&list, world_.player(), nullptr);  // room for 4,096 entries only
  ASSERT_GE(list.visibleCapacity, 4096u);
  const uint32_t count = 4000;
  for (uint32_t i = 0; i < count; ++i) {
    blocks[i].x = static_cast<uint16_t>(i);  // the collection order, to check stability
    const float distance = (i % 7 == 0) ? -0.0f : static_cast<float>((i * 7919u) % 613u) * 0.25f;
    list.visible[list.visibleCount++] =
        VisibleBlock{distance, &blocks[i], SceneWorld::MakeBlock(SolidComponent, RockMaterial)};
  }
  list.backLength = 0;
  EmitVisibleBlocksByDetail(&list, world_.player(), &world_.ship());
  for (uint32_t i = 1; i < count; ++i) {
    const VisibleBlock& a = list.visible[i - 1];
    const VisibleBlock& b = list.visible[i];
    ASSERT_LE(a.distance, b.distance) << i;
    if (a.distance == b.distance) {
      ASSERT_LT(a.graphicBlock->x, b.graphicBlock->x) << i;
    }
  }
  for (GraphicBlock& g : blocks) FreeGraphicDetail(&g, false);  // the cached cube colours
}

TEST_F(SceneTest, WithoutLevelOfDetailTheHalfResolutionPhaseIsSkipped) {
  Options.MaxVoxels = 45;
  Options.LevelOfDetail = 0;
  Options.HighQualityTransparency = 1;
  Options.CachePerFrame = 0;
  GraphicBlock blocks[4] = {};
  RenderListRecord& list = RenderList;
  list.visibleCount = 0;
  for (int i = 0; i < 4; ++i) {
    blocks[i].x = static_cast<uint16_t>(10 + i);
    blocks[i].y = blocks[i].z = 10;
    blocks[i].flags = Visible;
    GiveMesh(&blocks[i], 10, 5, 2, 2);  // costs 10 + 5 x 2 = 20 with high quality transparency
    list.visible[list.visibleCount++] =
        VisibleBlock{static_cast<float>(i), &blocks[i], SceneWorld::MakeBlock(SolidComponent, RockMaterial)};
  }
  list.backLength = 0;
  list.otherInstances = 0;
  // B = 45 - 2 = 43 = H and M = 0: entries 0, 1 and 2 at full detail (cost 0, 20, 40, 60);
  // the cost is then past B, so entry 3 is one cube.
  EXPECT_EQ(EmitVisibleBlocksByDetail(&list, world_.player(), &world_.ship()), 3u);
  std::vector<Instance> all = BackInstances(list);
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(all[29].scale, 1.0f);
  EXPECT_EQ(all.back().scale, CubeScale);
  for (GraphicBlock& g : blocks) FreeGraphicBlockMesh(&g);
}

// --- Whole builds on the fake ship --------------------------------------------------------------

TEST_F(SceneTest, AZeroMatrixCullsEverythingButThePreview) {
  for (int x = 100; x < 104; ++x) world_.Put(x, 100, 100);
  world_.Finish();
  world_.PlaceCamera(101.5f, 100.5f, 106.0f, 0, 0);
  const float zero[16] = {};
  PublishViewProjectionMatrix(zero);

  BuildRenderFrame(&RenderList, world_.player());
  EXPECT_EQ(RenderList.visibleCount, 0u);
  EXPECT_EQ(RenderList.frontLength, 0u);

  // The block cursor on a block: the preview still appears, drawn translucent at alpha 200.
  Player& p = world_.player();
  p.target.modeFlags = TargetSingle;
  p.target.hitX = 101;
  p.target.hitY = 100;
  p.target.hitZ = 100;
  p.target.cursorBlock = SceneWorld::MakeBlock(SolidComponent, RockMaterial);
  BuildRenderFrame(&RenderList, p);
  ASSERT_EQ(RenderList.visibleCount, 1u);
  EXPECT_EQ(RenderList.visible[0].graphicBlock, &PreviewGraphicBlock);
  EXPECT_EQ(PreviewAlpha, CursorPreviewAlpha);
  std::vector<Instance> front = FrontInstances(RenderList);
  ASSERT_FALSE(front.empty());
  for (const Instance& i : front) {
    EXPECT_LE(i.a, 200);
    EXPECT_GE(i.x, 101.0f - 1.0f / 16);
    EXPECT_LT(i.x, 102.0f);
  }
}

TEST_F(SceneTest, APreviewAtACellWithAZeroCoordinateIsDropped) {
  Player& p = CursorOnOneBlock();
  p.target.modeFlags = TargetSingle;
  BuildRenderFrame(&RenderList, p);  // a normal preview first: it leaves short lists behind
  ASSERT_EQ(RenderList.visibleCount, 1u);
  p.target.hitX = 0;
  BuildRenderFrame(&RenderList, p);
  EXPECT_EQ(RenderList.visibleCount, 0u);
  EXPECT_EQ(RenderList.frontLength, 0u);
}

TEST_F(SceneTest, APlayerInTheHitCellOrAHiddenCursorAddsNoPreview) {
  Player& p = CursorOnOneBlock();
  p.body.relX = p.body.relY = p.body.relZ = 5.5f;
  p.target.modeFlags = TargetSingle;
  BuildRenderFrame(&RenderList, p);
  EXPECT_EQ(RenderList.visibleCount, 0u);
  p.body.relZ = 9.0f;
  p.target.modeFlags = TargetSingle | TargetHidden;
  BuildRenderFrame(&RenderList, p);
  EXPECT_EQ(RenderList.visibleCount, 0u);
}

TEST_F(SceneTest, AFacedSelectionWithTheBuildToolIsAGhostAtThePlaceCell) {
  Player& p = CursorOnOneBlock();
  p.target.modeFlags = TargetSingle;
  p.target.placeX = 5;
  p.target.placeY = 5;
  p.target.placeZ = 6;
  p.selection = SceneWorld::MakeBlock(SolidComponent, RockMaterial);
  SetBlockFacing(&p.selection, FaceMinusZ);
  p.controlFlags = ToolBuild;
  p.body.relX = p.body.relY = 5.5f;
  p.body.relZ = 12.0f;
  BuildRenderFrame(&RenderList, p);
  ASSERT_EQ(RenderList.visibleCount, 1u);
  EXPECT_EQ(PreviewAlpha, GhostPreviewAlpha);
  EXPECT_EQ(PreviewGraphicBlock.z, 6);
  for (const Instance& i : FrontInstances(RenderList)) EXPECT_LE(i.a, 120);
}

TEST_F(SceneTest, MaybeVisibleAndErrorVisibleBlocksAreTakenNotVisibleOnesAreNot) {
  // A 3 x 3 x 3 solid cube: the centre is NotVisible, the rest Visible.
  for (int x = 10; x < 13; ++x)
    for (int y = 10; y < 13; ++y)
      for (int z = 10; z < 13; ++z) world_.Put(x, y, z);
  world_.Finish();
  ASSERT_EQ(VisibilityOf(*world_.GraphicAt(11, 11, 11)), NotVisible);
  world_.PlaceCamera(11.5f, 11.5f, 30.0f, 0, 0);
  ExtractFrustumPlanes();  // the build does this first; here the collection runs alone
  CollectVisibleGraphicBlocks(&RenderList, world_.player(), &world_.ship());
  EXPECT_EQ(RenderList.visibleCount, 26u);
  world_.GraphicAt(11, 11, 11)->flags = MaybeVisible;
  world_.GraphicAt(10, 10, 10)->flags = ErrorVisible;
  CollectVisibleGraphicBlocks(&RenderList, world_.player(), &world_.ship());
  EXPECT_EQ(RenderList.visibleCount, 27u);
  // Behind the camera nothing is taken.
  world_.PlaceCamera(11.5f, 11.5f, 30.0f, 0, 180);
  ExtractFrustumPlanes();
  CollectVisibleGraphicBlocks(&RenderList, world_.player(), &world_.ship());
  EXPECT_EQ(RenderList.visibleCount, 0u);
}

// The walk skips whole mega chunks (1,000 cells a side) and super chunks (100 a side) whose box
// is out of view: a box smaller than its chunk on any axis drops blocks in plain view. Each
// block lies deep inside its chunk on the tested axis, and close to the eye, so that a box cut
// short there lies wholly below, beside or behind the view.
TEST_F(SceneTest, ABlockCloseInViewIsDrawnWhereverItSitsInItsMegaAndSuperChunk) {
  struct Case {
    const char* what;
    int x, y, z;           // the block
    float ex, ey, ez;      // the eye
    float yaw;             // 0 looks along -z, 180 along +z
  };
  const Case cases[] = {
      {"2.5 below the eye and 10 ahead, half way up its super chunk", 150, 150, 100, 150.5f, 152.5f, 110.5f, 0},
      {"2.5 left of the eye and 10 ahead, half way across its super chunk", 150, 150, 100, 153.0f, 150.5f, 110.5f, 0},
      {"10 ahead along +z, half way along its super chunk", 150, 150, 160, 150.5f, 150.5f, 150.5f, 180},
      {"2.5 below the eye and 10 ahead, half way up its mega chunk", 1550, 1550, 1000, 1550.5f, 1552.5f, 1010.5f, 0},
      {"2.5 left of the eye and 10 ahead, half way across its mega chunk", 1550, 1550, 1000, 1553.0f, 1550.5f,
       1010.5f, 0},
      {"10 ahead along +z, half way along its mega chunk", 1550, 1550, 1560, 1550.5f, 1550.5f, 1550.5f, 180},
  };
  for (const Case& c : cases) world_.Put(c.x, c.y, c.z);
  world_.Finish();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.PlaceCamera(c.ex, c.ey, c.ez, 0, c.yaw);
    // The point test alone takes the block: only the walk's boxes can lose it.
    ExtractFrustumPlanes();
    ASSERT_EQ(PointInFrustum(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), c.ex, c.ey,
                             c.ez),
              1);
    BuildRenderFrame(&RenderList, world_.player());
    const GraphicBlock* graphic = world_.GraphicAt(c.x, c.y, c.z);
    ASSERT_NE(graphic, nullptr);
    bool taken = false;
    for (uint32_t i = 0; i < RenderList.visibleCount; ++i) taken = taken || RenderList.visible[i].graphicBlock == graphic;
    EXPECT_TRUE(taken) << "the block is not in the scene";
    bool drawn = false;
    for (const Instance& i : FrontInstances(RenderList)) {
      drawn = drawn || (i.x >= c.x && i.x < c.x + 1 && i.y >= c.y && i.y < c.y + 1 && i.z >= c.z && i.z < c.z + 1);
    }
    EXPECT_TRUE(drawn) << "no instance at the block's cell";
  }
}

TEST_F(SceneTest, CachePerFrameMeshesOnlyTheNearestBlocks) {
  // 200 blocks in a 20 x 10 plate facing the camera, none with a mesh yet.
  for (int x = 100; x < 120; ++x)
    for (int y = 100; y < 110; ++y) world_.Put(x, y, 100);
  world_.Finish();
  world_.PlaceCamera(104.0f, 102.0f, 130.0f, 0, 0);
  Options.CachePerFrame = 75;
  BuildRenderFrame(&RenderList, world_.player());
  ASSERT_EQ(RenderList.visibleCount, 200u);
  float farthestMeshed = 0, nearestBare = 1e9f;
  int meshed = 0;
  for (uint32_t i = 0; i < RenderList.visibleCount; ++i) {
    const VisibleBlock& v = RenderList.visible[i];
    if (HasMesh(*v.graphicBlock)) {
      ++meshed;
      farthestMeshed = std::max(farthestMeshed, v.distance);
    } else {
      nearestBare = std::min(nearestBare, v.distance);
    }
  }
  EXPECT_EQ(meshed, 75);
  EXPECT_LE(farthestMeshed, nearestBare);
  // The other 125 were drawn as one cube each.
  int cubes = 0;
  for (const Instance& i : FrontInstances(RenderList)) cubes += i.scale == CubeScale;
  EXPECT_EQ(cubes, 125);
  // A dirty mesh is rebuilt like a missing one.
  GraphicBlock* g = world_.GraphicAt(104, 102, 100);
  ASSERT_TRUE(HasMesh(*g));
  g->flags |= GraphicMeshDirty;
  BuildRenderFrame(&RenderList, world_.player());
  EXPECT_FALSE(g->flags & GraphicMeshDirty);
}

TEST_F(SceneTest, OtherShipsDrawOnlyTheirVisibleBlocksAsCubesInOurGrid) {
  ShipList.count = 2;
  world_.ship(1).posX = world_.ship(0).posX + 50 * PositionUnitsPerBlock;  // ship 1's grid is 50 blocks further in x
  world_.Put(20, 20, 20, SolidComponent, RockMaterial, 1);
  world_.Put(21, 20, 20, SolidComponent, RockMaterial, 1);
  world_.Finish(1);
  world_.GraphicAt(21, 20, 20, 1)->flags = MaybeVisible;
  world_.PlaceCamera(70.5f, 20.5f, 40.0f, 0, 0);
  Options.AsteroidGenerated = 1;
  BuildRenderFrame(&RenderList, world_.player());
  std::vector<Instance> front = FrontInstances(RenderList);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_FLOAT_EQ(front[0].x, 70 + CubeOffset);
  EXPECT_FLOAT_EQ(front[0].z, 20 + CubeOffset);
  EXPECT_EQ(front[0].scale, CubeScale);
  EXPECT_EQ(front[0].r, 200);  // the plain material colour, and its opacity
  EXPECT_EQ(front[0].a, 255);
  EXPECT_EQ(GraphicDetailOf(world_.GraphicAt(20, 20, 20, 1))->averageColour[0], 0);  // nothing cached
  EXPECT_EQ(RenderList.otherInstances, 1);
}

TEST_F(SceneTest, ASecondSwapBeforeAnUploadWins) {
  world_.Put(10, 10, 10);
  world_.Finish();
  world_.PlaceCamera(10.5f, 10.5f, 20.0f, 0, 0);
  Options.CachePerFrame = 0;  // stays a single cube
  BuildRenderFrame(&RenderList, world_.player());
  RenderList.uploaded = 1;
  const float* first = RenderList.frontPositions;
  EXPECT_EQ(RenderList.frontLength, 4u);
  world_.Put(11, 10, 10);
  world_.Finish();
  BuildRenderFrame(&RenderList, world_.player());
  EXPECT_EQ(RenderList.uploaded, 0);
  EXPECT_EQ(RenderList.frontLength, 8u);
  EXPECT_NE(RenderList.frontPositions, first);
  EXPECT_EQ(RenderList.backPositions, first);  // the old front is the next build's back
}

TEST(UploadLimit, NeverSendsMoreInstancesThanBothBuffersHold) {
  struct Case {
    uint32_t frontLength;
    uint64_t locBytes, colBytes;
    uint32_t floats;
  };
  const Case cases[] = {
      {4000, 16000, 4000, 4000},  // exactly full
      {4000, 8000, 4000, 2000},   // positions hold 500
      {4000, 16000, 1000, 1000},  // colours hold 250
      {4003, 160000, 40000, 4000},  // a partial instance is not sent
      {3, 160000, 40000, 0},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UploadableFloats(c.frontLength, c.locBytes, c.colBytes), c.floats) << c.frontLength;
  }
}

// --- Emitters ---------------------------------------------------------------------------------

TEST_F(SceneTest, ListEmittersPlacePointsBySignedFiveBitCoordinates) {
  GraphicBlock g{};
  g.x = 10;
  g.y = 20;
  g.z = 30;
  GiveMesh(&g, 1, 1, 1, 1);
  for (MeshPoint* p : {GraphicDetailOf(g)->opaquePoints, GraphicDetailOf(g)->halfResPoints, GraphicDetailOf(g)->quarterResPoints, GraphicDetailOf(g)->translucentPoints}) {
    p->x = 0x1F;
    p->y = 0x10;
    p->z = 0x0F | 0xE0;  // the upper bits mean nothing
  }
  EnsureGraphicDetail(g)->opaqueColours[0] = 7;
  struct Case {
    int (*emit)(GraphicBlock*, RenderListRecord*);
    float offset, scale;
  };
  const Case cases[] = {{EmitHighResVoxels, 0, 1},
                        {EmitMidResVoxels, 1.0f / 32, 2},
                        {EmitLowResVoxels, 3.0f / 32, 4},
                        {EmitTransparentVoxelsUnsorted, 0, 1}};
  for (const Case& c : cases) {
    RenderList.backLength = 0;
    ASSERT_EQ(c.emit(&g, &RenderList), 1);
    std::vector<Instance> all = BackInstances(RenderList);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FLOAT_EQ(all[0].x, 10 + c.offset - 1.0f / 16);
    EXPECT_FLOAT_EQ(all[0].y, 20 + c.offset - 1.0f);
    EXPECT_FLOAT_EQ(all[0].z, 30 + c.offset + 15.0f / 16);
    EXPECT_EQ(all[0].scale, c.scale);
  }
  RenderList.backLength = 0;
  EmitHighResVoxels(&g, &RenderList);
  EXPECT_EQ(BackInstances(RenderList)[0].r, 7);  // colours copied unchanged
  FreeGraphicBlockMesh(&g);
  // An empty list draws nothing and succeeds; a block without a mesh fails.
  GiveMesh(&g, 0, 0, 0, 0);
  RenderList.backLength = 0;
  EXPECT_EQ(EmitHighResVoxels(&g, &RenderList), 1);
  EXPECT_EQ(RenderList.backLength, 0u);
  FreeGraphicBlockMesh(&g);
  EXPECT_EQ(EmitHighResVoxels(&g, &RenderList), 0);
}

// Every coordinate byte, upper bits included, lands exactly on the corner plus its signed
// 5-bit value over 16, with each point's colour beside it, in list order.
TEST_F(SceneTest, ListEmittersPlaceEveryCoordinateByteExactly) {
  GraphicBlock g{};
  g.x = 1000;
  g.y = 7;
  g.z = 65535;
  GiveMesh(&g, 256, 256, 255, 0);  // an even and an odd count
  const GraphicDetail* d = GraphicDetailOf(g);
  for (MeshPoint* points : {d->opaquePoints, d->halfResPoints, d->quarterResPoints}) {
    for (int i = 0; i < 255; ++i) {
      points[i].x = static_cast<uint8_t>(i);
      points[i].y = static_cast<uint8_t>(255 - i);
      points[i].z = static_cast<uint8_t>(i * 7);
      points[i].unused = static_cast<uint8_t>(i);
    }
  }
  for (uint8_t* colours : {d->opaqueColours, d->halfResColours, d->quarterResColours}) {
    for (int i = 0; i < 4 * 256; ++i) colours[i] = static_cast<uint8_t>(i * 13 + 1);
  }
  struct Case {
    int (*emit)(GraphicBlock*, RenderListRecord*);
    const MeshPoint* points;
    const uint8_t* colours;
    float offset, scale;
  };
  const Case cases[] = {{EmitHighResVoxels, d->opaquePoints, d->opaqueColours, 0.0f, 1.0f},
                        {EmitMidResVoxels, d->halfResPoints, d->halfResColours, MidResOffset, 2.0f},
                        {EmitLowResVoxels, d->quarterResPoints, d->quarterResColours, LowResOffset, 4.0f}};
  for (const Case& c : cases) {
    // From the start of the arrays, and one instance in (off every boundary past 16 bytes).
    for (uint32_t start : {0u, 4u}) {
      RenderList.backLength = start;
      ASSERT_EQ(c.emit(&g, &RenderList), 1);
      std::vector<Instance> all = BackInstances(RenderList, start);
      const int count = c.points == d->quarterResPoints ? 255 : 256;
      ASSERT_EQ(all.size(), static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const MeshPoint& p = c.points[i];
        const float x = (static_cast<float>(g.x) + c.offset) + MeshPointCoordinate(p.x) / 16.0f;
        const float y = (static_cast<float>(g.y) + c.offset) + MeshPointCoordinate(p.y) / 16.0f;
        const float z = (static_cast<float>(g.z) + c.offset) + MeshPointCoordinate(p.z) / 16.0f;
        EXPECT_EQ(all[i].x, x) << i;
        EXPECT_EQ(all[i].y, y) << i;
        EXPECT_EQ(all[i].z, z) << i;
        EXPECT_EQ(all[i].scale, c.scale) << i;
        EXPECT_EQ(memcmp(&all[i].r, c.colours + 4 * i, 4), 0) << i;
      }
    }
  }
  FreeGraphicBlockMesh(&g);
}

TEST_F(SceneTest, EmittersGrowTheBackArraysInStepWithTheCapacity) {
  Options.RenderListCapacity = 16384;
  BuildRenderFrame(&RenderList, world_.player());  // resizes the back arrays to the capacity
  GraphicBlock g{};
  g.x = g.y = g.z = 3;
  GiveMesh(&g, 4096, 0, 0, 0);
  RenderList.backLength = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EmitHighResVoxels(&g, &RenderList), 1);
  EXPECT_EQ(RenderList.backLength, 3u * 4096 * 4);
  EXPECT_GE(Options.RenderListCapacity.load(), static_cast<int32_t>(RenderList.backLength));
  EXPECT_EQ(Options.RenderListCapacity.load() % 16384, 0);
  // The last float and colour byte are writable (the sanitizers check it).
  RenderList.backPositions[Options.RenderListCapacity - 1] = 1.0f;
  RenderList.backColours[Options.RenderListCapacity - 1] = 1;
  FreeGraphicBlockMesh(&g);
}

TEST_F(SceneTest, CubeColourComesFromLightsMaterialAndScruffinessAndIsCached) {
  GraphicBlock g{};
  g.x = 4;
  g.y = 5;
  g.z = 6;
  RenderList.backLength = 0;
  Block rock = SceneWorld::MakeBlock(SolidComponent, RockMaterial);
  ASSERT_EQ(EmitBlockCube(&g, &RenderList, rock, world_.ship()), 1);
  // No light: factors 1/255, so (0, 0, 0), stored as (1, 0, 0) to mark it computed.
  EXPECT_EQ(GraphicDetailOf(g)->averageColour[0], 1);
  EXPECT_EQ(GraphicDetailOf(g)->averageColour[1], 0);
  Instance cube = BackInstances(RenderList)[0];
  EXPECT_FLOAT_EQ(cube.x, 4 + 0.46875f);
  EXPECT_EQ(cube.scale, 15.875f);
  EXPECT_EQ(cube.a, 255);
  // Cached: a light added later does not change it.
  LightEntry white{0, 0, 0, 255, 255, 255, 0};
  g.lights = &white;
  g.lightCount = 1;
  EmitBlockCube(&g, &RenderList, rock, world_.ship());
  EXPECT_EQ(BackInstances(RenderList)[1].r, 1);
  // Computed afresh: a light at the cell gives sums of 256, so factors of 1.
  EnsureGraphicDetail(g)->averageColour[0] = 0;
  EmitBlockCube(&g, &RenderList, rock, world_.ship());
  Instance lit = BackInstances(RenderList)[2];
  EXPECT_EQ(lit.r, 200);
  EXPECT_EQ(lit.g, 100);
  EXPECT_EQ(lit.b, 50);
  // A light 8 blocks away has half its weight; one 16 or more away none.
  uint8_t colour[3];
  LightEntry far{8, 0, 0, 255, 255, 255, 0};
  g.lights = &far;
  ComputeCubeColour(g, RockMaterial, 0, 0, colour);
  EXPECT_EQ(colour[0], static_cast<uint8_t>(200 * (1 + 127.5f) / 255));
  far.dx = 16;
  ComputeCubeColour(g, RockMaterial, 0, 0, colour);
  EXPECT_EQ(colour[0], 1);  // (200 / 255 truncated) = 0, stored as 1
  // Full scruffiness with a hash of 1 clamps the factor at 0.
  g.lights = &white;
  ComputeCubeColour(g, RockMaterial, 1.0f, 1.0f, colour);
  EXPECT_EQ(colour[1], 0);
  // A material index from outside the catalogue gives black, not a read past the table.
  ComputeCubeColour(g, 250, 0, 0, colour);
  EXPECT_EQ(colour[2], 0);
  g.lights = nullptr;
  g.lightCount = 0;
  FreeGraphicDetail(&g, false);  // the cached colour
}

TEST(DebrisAlphaRule, OpaqueUntilThreeQuartersOfTheFade) {
  EXPECT_EQ(DebrisAlpha(9, 12), 255);
  EXPECT_EQ(DebrisAlpha(8, 12), 170);
  EXPECT_EQ(DebrisAlpha(0, 12), 0);
  EXPECT_EQ(DebrisAlpha(3, 0), 255);
  EXPECT_EQ(DebrisAlpha(0, 0), 255);
}

TEST_F(SceneTest, DebrisParticlesAreDrawnAtTheirPositions) {
  Options.ExplosionFade = 12;
  ASSERT_EQ(InitDebrisParticles(), 1);
  ASSERT_EQ(AddColouredParticle(1.5f, 2.5f, 3.5f, 9, 8, 7), 1);
  const float zero[16] = {};
  PublishViewProjectionMatrix(zero);
  BuildRenderFrame(&RenderList, world_.player());
  std::vector<Instance> front = FrontInstances(RenderList);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_FLOAT_EQ(front[0].x, 1.5f);
  EXPECT_FLOAT_EQ(front[0].scale, 0.7f);
  EXPECT_EQ(front[0].r, 9);
  EXPECT_EQ(front[0].a, 255);
  EXPECT_EQ(RenderList.otherInstances, 1);
  FreeDebrisParticles();
}

TEST_F(SceneTest, AvatarMaterialsStayInsideTheCatalogue) {
  char name[16];
  for (int i = 0; i < 2000; ++i) {
    snprintf(name, sizeof name, "pilot%d", i);
    uint16_t m = AvatarMaterialOf(name);
    EXPECT_GE(m, 1);
    EXPECT_LT(m, MaterialCount);
  }
  EXPECT_LT(AvatarMaterialOf(nullptr), MaterialCount);
}

TEST_F(SceneTest, TranslucentPointsOfABlockComeNearestFirst) {
  GraphicBlock g{};
  g.x = g.y = g.z = 50;
  GiveMesh(&g, 0, 0, 0, 16);
  for (int i = 0; i < 16; ++i) {
    GraphicDetailOf(g)->translucentPoints[i].z = static_cast<uint8_t>(i);  // along z, away from a player at z < 50
    GraphicDetailOf(g)->translucentPoints[i].x = static_cast<uint8_t>((i * 7) % 16);
    EnsureGraphicDetail(g)->translucentColours[4 * i] = static_cast<uint8_t>(i);
  }
  RenderList.backLength = 0;
  const float px = 50.5f, py = 50.5f, pz = 40.0f;
  ASSERT_EQ(EmitSortedTransparentVoxels(&g, &RenderList, px, py, pz), 1);
  std::vector<Instance> all = BackInstances(RenderList);
  ASSERT_EQ(all.size(), 16u);
  float last = -1;
  for (const Instance& i : all) {
    float d = std::fabs(pz - i.z) + std::fabs(px - i.x) + std::fabs(py - i.y);
    EXPECT_GE(d, last);
    last = d;
    // Each point keeps its own colour.
    EXPECT_EQ(i.r, static_cast<uint8_t>(std::lround((i.z - 50) * 16)));
  }
  FreeGraphicBlockMesh(&g);
}

TEST_F(SceneTest, HighQualityTransparencyGlintsOnlySemiOpaqueMaterials) {
  // A glinting point rises by the rule; alpha stays.
  uint32_t seed = 0;
  uint8_t colour[4] = {100, 80, 60, 90};
  for (seed = 1; seed < 100000; ++seed) {
    uint32_t input = 3u + 100u * seed + 4u * 5u;
    if (HashToUnitFloat(input) < 0.04f) break;
  }
  float e = HashToUnitFloat(3u + 100u * seed + 20u);
  ASSERT_LT(e, 0.04f);
  GlintColour(3, 4, 5, seed, colour);
  auto raised = [e](float c) {
    float v = c * HashToUnitFloat(static_cast<uint32_t>(c)) / 3.4f + c * 50.0f * e + c;
    return v >= 255 ? 255 : static_cast<int>(v);
  };
  EXPECT_EQ(colour[0], raised(100));
  EXPECT_EQ(colour[1], raised(80));
  EXPECT_EQ(colour[2], raised(60));
  EXPECT_EQ(colour[3], 90);

  // An opaque material is never glinted: its translucent colours arrive unchanged.
  Options.HighQualityTransparency = 1;
  GraphicBlock g{};
  g.x = g.y = g.z = 20;
  GiveMesh(&g, 0, 0, 0, 64);
  for (int i = 0; i < 64; ++i) {
    GraphicDetailOf(g)->translucentPoints[i].x = static_cast<uint8_t>(i % 16);
    GraphicDetailOf(g)->translucentPoints[i].y = static_cast<uint8_t>(i / 16);
    memset(GraphicDetailOf(g)->translucentColours + 4 * i, 40, 4);
  }
  RenderList.visibleCount = 1;
  RenderList.visible[0] = VisibleBlock{0, &g, SceneWorld::MakeBlock(GlassPaneComponent, RockMaterial)};
  RenderList.backLength = 0;
  world_.player().body.relX = 123.0f;
  world_.player().body.relY = 45.0f;
  world_.player().body.relZ = 67.0f;
  EmitTransparentVoxels(&RenderList, world_.player(), 1);
  for (const Instance& i : BackInstances(RenderList)) EXPECT_EQ(i.r, 40);
  FreeGraphicBlockMesh(&g);
}

TEST_F(SceneTest, HalfResolutionVariantAveragesPictureCells) {
  uint8_t colour[3];
  ASSERT_EQ(SampleHalfResolutionCell(SolidComponent, RockMaterial, 0, 0, 0, colour), 1);
  EXPECT_EQ(colour[0], 10);
  EXPECT_EQ(colour[2], 30);
  EXPECT_EQ(SampleHalfResolutionCell(200, RockMaterial, 0, 0, 0, colour), 0);  // no such component
  RenderList.backLength = 0;
  GraphicBlock g{};
  EmitHalfResolutionBlockPoints(1, 2, 3, world_.ship(),
                                SceneWorld::MakeBlock(SolidComponent, RockMaterial), &g, &RenderList);
  std::vector<Instance> all = BackInstances(RenderList);
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all[0].scale, 2.0f);
  EXPECT_FLOAT_EQ(all.back().x, 1 + 14.0f / 16);
}

TEST_F(SceneTest, BoxAndPointTestsFollowThePlanes) {
  world_.PlaceCamera(0, 0, 0, 0, 0);
  ExtractFrustumPlanes();
  // Ahead (-z) is inside, behind is not.
  EXPECT_EQ(BoxInFrustum(-1, -1, -20, 1, 1, -10, 0, 0, 0), 1);
  EXPECT_EQ(BoxInFrustum(-1, -1, 10, 1, 1, 20, 0, 0, 0), 0);
  EXPECT_EQ(ClassifyBoxInFrustum(-1, -1, -20, 1, 1, -10, 0, 0, 0), 2);
  EXPECT_EQ(ClassifyBoxInFrustum(-1000, -1, -20, 1000, 1, -10, 0, 0, 0), 1);
  EXPECT_EQ(PointInFrustum(0, 0, -10, 0, 0, 0), 1);
  EXPECT_EQ(PointInFrustum(0, 0, 50, 0, 0, 0), 0);
  const float zero[16] = {};
  ExtractFrustumPlanesFrom(zero);
  EXPECT_EQ(BoxInFrustum(-1, -1, -20, 1, 1, -10, 0, 0, 0), 0);
}

}  // namespace
