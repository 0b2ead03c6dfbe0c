// The block cursor on a small ship: faces and placement cells from every side, walls, misses,
// a partly filled own cell, the hiding flags, the grid's edge, and the frame's readers of the
// eye's cell beside a thread that builds there.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "control/block_cursor.h"
#include "control/player.h"
#include "core/threads.h"
#include "render/near_plane.h"
#include "ship/placement.h"
#include "shipfiles/binary_ship_file.h"
#include "tools_fixture.h"

namespace {

struct View {
  float x, y, z;  // the direction to look in, one axis
};

class CursorTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    player_ = Player{};
    ResetPlayer(&player_);
    player_.target.stateFlags = 0;  // menu closed
  }

  // Puts the eye at (x, y, z) looking along one axis (exact sines and cosines).
  void Look(float x, float y, float z, View view) {
    PlayerBody& body = player_.body;
    body.relX = x;
    body.relY = y;
    body.relZ = z;
    body.sinPitch = view.y;
    body.cosPitch = view.y != 0 ? 0.0f : 1.0f;
    body.sinYaw = -view.x;
    body.cosYaw = -view.z;
    if (view.y != 0) body.cosYaw = 1.0f;
  }

  int Update() { return UpdateBlockTarget(&player_.target, player_, ship_); }

  BlockTarget& target() { return player_.target; }
  uint8_t CursorFace() { return BlockFacingOf(target().cursorBlock.flags); }
  bool Hidden() { return target().modeFlags.load() & TargetHidden; }
  bool NoPlacement() { return target().stateFlags.load() & TargetNoPlacement; }

  Player player_;
};

const View PlusX{1, 0, 0}, MinusX{-1, 0, 0}, PlusY{0, 1, 0}, MinusY{0, -1, 0}, PlusZ{0, 0, 1},
    MinusZ{0, 0, -1};

TEST_F(CursorTest, EachApproachFaceGivesItsFaceCodeAndPlaceCell) {
  struct Case {
    const char* name;
    float x, y, z;
    View view;
    uint8_t face;
    int px, py, pz;
  };
  const Case cases[] = {
      {"from +z", 100.5f, 100.5f, 103.5f, MinusZ, FacePlusZ, 100, 100, 101},
      {"from -z", 100.5f, 100.5f, 97.5f, PlusZ, FaceMinusZ, 100, 100, 99},
      {"from +x", 103.5f, 100.5f, 100.5f, MinusX, FacePlusX, 101, 100, 100},
      {"from -x", 97.5f, 100.5f, 100.5f, PlusX, FaceMinusX, 99, 100, 100},
      {"from +y", 100.5f, 103.5f, 100.5f, MinusY, FacePlusY, 100, 101, 100},
      {"from -y", 100.5f, 97.5f, 100.5f, PlusY, FaceMinusY, 100, 99, 100},
  };
  Put(100, 100, 100, Cube);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Look(c.x, c.y, c.z, c.view);
    EXPECT_EQ(Update(), 1);
    EXPECT_EQ(target().hitX, 100);
    EXPECT_EQ(target().hitY, 100);
    EXPECT_EQ(target().hitZ, 100);
    EXPECT_EQ(target().anchorX, 100);
    EXPECT_EQ(target().anchorZ, 100);
    EXPECT_EQ(CursorFace(), c.face);
    EXPECT_EQ(target().placeX, c.px);
    EXPECT_EQ(target().placeY, c.py);
    EXPECT_EQ(target().placeZ, c.pz);
    EXPECT_EQ(target().cursorBlock.component, CursorLookPlace);
    EXPECT_EQ(target().hitBlock.component, Cube);
    EXPECT_FALSE(Hidden());
    EXPECT_FALSE(NoPlacement());
  }
}

TEST_F(CursorTest, AgainstAWallThereIsNoPlaceCell) {
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 101.5f, MinusZ);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(target().hitZ, 100);
  EXPECT_EQ(target().cursorBlock.component, CursorLookBlocked);
  EXPECT_EQ(target().placeX, 0);
  EXPECT_EQ(target().placeY, 0);
  EXPECT_EQ(target().placeZ, 0);
}

TEST_F(CursorTest, AnOccupiedCandidateLeavesNoPlaceCell) {
  // A block in front of the face moves the hit onto that block.
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 105.5f, MinusZ);
  Update();
  EXPECT_EQ(target().placeZ, 101);
  Put(100, 100, 101, Cube);
  Update();
  EXPECT_EQ(target().hitZ, 101);
  EXPECT_EQ(target().placeZ, 102);
  RemoveBlockUnlocked(100, 100, 101, ship_);

  // The candidates themselves, for the block at 100, 100, 100 entered from prev: every axis on
  // which prev differs from the hit position offers the cell in front of its face, tried x,
  // then z, then y; an occupied one falls through to the next.
  struct Case {
    const char* name;
    float prev[3];
    std::vector<std::array<int, 3>> taken;
    int px, py, pz;  // 0, 0, 0: no place cell
    uint8_t face;
  };
  const Case cases[] = {
      {"x", {101.5f, 100.5f, 100.5f}, {}, 101, 100, 100, FacePlusX},
      {"x and z: x first", {101.5f, 100.5f, 101.5f}, {}, 101, 100, 100, FacePlusX},
      {"x taken: z", {101.5f, 100.5f, 101.5f}, {{101, 100, 100}}, 100, 100, 101, FacePlusZ},
      {"x taken, from below: z", {99.5f, 100.5f, 99.5f}, {{99, 100, 100}}, 100, 100, 99, FaceMinusZ},
      {"z and y: z before y", {100.5f, 101.5f, 101.5f}, {}, 100, 100, 101, FacePlusZ},
      {"z taken: y", {100.5f, 101.5f, 101.5f}, {{100, 100, 101}}, 100, 101, 100, FacePlusY},
      {"x and z taken: y", {101.5f, 99.5f, 101.5f}, {{101, 100, 100}, {100, 100, 101}}, 100, 99, 100,
       FaceMinusY},
      {"all taken", {101.5f, 101.5f, 101.5f}, {{101, 100, 100}, {100, 100, 101}, {100, 101, 100}}, 0, 0, 0,
       FaceMinusX},
      {"the only candidate taken", {100.5f, 100.5f, 101.5f}, {{100, 100, 101}}, 0, 0, 0, FaceMinusX},
  };
  const float eye[3] = {110.5f, 110.5f, 110.5f};
  const float q[3] = {100.5f, 100.5f, 100.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& t : c.taken) Put(t[0], t[1], t[2], Cube);
    target().cursorBlock.component = CursorLookPlace;
    SetBlockFacing(&target().cursorBlock, FaceMinusX);  // kept when nothing is offered
    ChooseCursorPlaceCell(&target(), eye, c.prev, q, ship_);
    EXPECT_EQ(target().placeX, c.px);
    EXPECT_EQ(target().placeY, c.py);
    EXPECT_EQ(target().placeZ, c.pz);
    EXPECT_EQ(CursorFace(), c.face);
    EXPECT_EQ(target().cursorBlock.component, c.px ? CursorLookPlace : CursorLookBlocked);
    for (const auto& t : c.taken) RemoveBlockUnlocked(static_cast<uint16_t>(t[0]), static_cast<uint16_t>(t[1]),
                                                      static_cast<uint16_t>(t[2]), ship_);
  }
  // A ray that came from the eye's own cell offers nothing, free candidate or not.
  const float ownPrev[3] = {100.5f, 100.5f, 101.5f};
  const float ownEye[3] = {100.5f, 100.5f, 101.9f};
  ChooseCursorPlaceCell(&target(), ownEye, ownPrev, q, ship_);
  EXPECT_EQ(target().placeZ, 0);
  EXPECT_EQ(target().cursorBlock.component, CursorLookBlocked);
}

TEST_F(CursorTest, AMissHidesTheCursorAndReturnsZero) {
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  target().modeFlags = TargetBox;
  target().stateFlags = TargetReachReset;
  ASSERT_EQ(Update(), 1);
  target().reach = 5.0f;
  Look(100.5f, 100.5f, 103.5f, PlusZ);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(target().cursorBlock.component, CursorLookNothing);
  EXPECT_EQ(target().modeFlags.load() & TargetModeMask, TargetSingle);
  EXPECT_TRUE(Hidden());
  EXPECT_TRUE(NoPlacement());
  EXPECT_FALSE(target().stateFlags.load() & TargetReachReset);
  // The next hit shows the cursor again.
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  EXPECT_EQ(Update(), 1);
  EXPECT_FALSE(Hidden());
  EXPECT_FALSE(NoPlacement());
}

TEST_F(CursorTest, AHitWithReachResetZeroesTheReach) {
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  target().stateFlags = TargetReachReset;
  target().reach = 10.0f;
  Update();
  EXPECT_EQ(target().reach, 0.0f);
}

TEST_F(CursorTest, APartlyFilledOwnCellIsPointedAtWithoutAPlaceCell) {
  for (uint16_t component : {Hollow, Cube}) {
    SCOPED_TRACE(component);
    // Mid-chunk, so the short own-cell ray ends without meeting a missing level.
    Put(55, 55, 55, component);
    Look(55.5f, 55.5f, 55.5f, MinusZ);
    EXPECT_EQ(Update(), 1);
    EXPECT_EQ(target().hitX, 55);
    EXPECT_EQ(target().hitY, 55);
    EXPECT_EQ(target().hitZ, 55);
    EXPECT_EQ(target().cursorBlock.component, CursorLookBlocked);
    EXPECT_EQ(target().placeX, 0);
    EXPECT_EQ(target().hitBlock.component, component);
  }
}

TEST_F(CursorTest, FastAndPhotoHideTheCursorButStillComputeTheCells) {
  struct Case {
    uint8_t modeBit;
    uint8_t stateBit;
    bool noPlacement;
  };
  const Case cases[] = {{TargetFast, 0, true}, {TargetPhoto, 0, false}, {0, TargetMenuOpen, false}};
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  for (const Case& c : cases) {
    target().modeFlags = static_cast<uint8_t>(TargetSingle | c.modeBit);
    target().stateFlags = c.stateBit;
    target().placeZ = 0;
    EXPECT_EQ(Update(), 1);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(NoPlacement(), c.noPlacement);
    EXPECT_EQ(target().placeZ, 101);
  }
  target().modeFlags = TargetSingle;
  target().stateFlags = 0;
  Options.ShowReticle = 0;
  Update();
  EXPECT_TRUE(Hidden());
  EXPECT_FALSE(NoPlacement());
}

TEST_F(CursorTest, BoxDragAndOffCastNoRay) {
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  target().hitX = 7;
  target().placeX = 8;
  target().modeFlags = TargetBoxDrag;
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(target().hitX, 7);
  EXPECT_EQ(target().placeX, 8);
  EXPECT_FALSE(Hidden());
  target().modeFlags = TargetOff;
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(target().hitX, 7);
  EXPECT_TRUE(Hidden());
  EXPECT_TRUE(NoPlacement());
}

TEST_F(CursorTest, ModesFourToSevenLeaveTheWholeRecord) {
  Put(100, 100, 100, Cube);
  Look(100.5f, 100.5f, 103.5f, MinusZ);
  for (uint8_t mode = 4; mode <= 7; ++mode) {
    target().modeFlags = mode;
    BlockTarget before = target();
    EXPECT_EQ(Update(), 0);
    // Field by field: the copy does not carry the record's padding.
    const BlockTarget& after = target();
    const uint16_t cellsBefore[12] = {before.hitX, before.hitY, before.hitZ, before.placeX, before.placeY,
                                      before.placeZ, before.anchorX, before.anchorY, before.anchorZ,
                                      before.boxX, before.boxY, before.boxZ};
    const uint16_t cellsAfter[12] = {after.hitX, after.hitY, after.hitZ, after.placeX, after.placeY,
                                     after.placeZ, after.anchorX, after.anchorY, after.anchorZ,
                                     after.boxX, after.boxY, after.boxZ};
    EXPECT_EQ(memcmp(cellsBefore, cellsAfter, sizeof cellsBefore), 0);
    EXPECT_EQ(before.modeFlags.load(), after.modeFlags.load());
    EXPECT_EQ(before.stateFlags.load(), after.stateFlags.load());
    EXPECT_EQ(memcmp(&before.cursorBlock, &after.cursorBlock, sizeof(Block)), 0);
    EXPECT_EQ(memcmp(&before.hitBlock, &after.hitBlock, sizeof(Block)), 0);
    EXPECT_EQ(before.reach, after.reach);
  }
}

TEST_F(CursorTest, AShipWithoutItsTableHidesTheCursor) {
  Ship bare{};
  EXPECT_EQ(UpdateBlockTarget(&player_.target, player_, bare), 0);
  EXPECT_TRUE(Hidden());
}

TEST_F(CursorTest, AnEyeBelowTheGridDoesNotWrapIntoCellZero) {
  // Truncating -0.5 toward zero would put the eye into cell 0 and point at its block.
  Put(0, 0, 0, Cube);
  Look(-0.5f, 0.5f, 0.5f, MinusX);
  EXPECT_EQ(Update(), 0);
  EXPECT_TRUE(Hidden());
  // Looking at the edge block from inside the grid works, and nothing is logged.
  Look(0.5f, 0.5f, 3.5f, MinusZ);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(target().hitZ, 0);
  EXPECT_EQ(target().placeZ, 1);
  Put(9999, 9999, 9999, Cube);
  WriteFile("errors.txt", "");  // the placement's own visibility pass logs at the edge
  Look(9999.5f, 9999.5f, 9995.5f, PlusZ);
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(target().hitZ, 9999);
  EXPECT_EQ(target().placeZ, 9998);
  Look(9999.5f, 9999.5f, 10001.5f, MinusZ);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(Log().find("outside bounds"), std::string::npos);
}

TEST_F(CursorTest, TheLocalUpdateUsesTheCurrentShip) {
  ShipListRecord saved = ShipList;
  ShipList.ships = &ship_;
  ShipList.count = 1;
  Put(100, 100, 100, Cube);
  Player savedPlayer = LocalPlayer;
  LocalPlayer = player_;
  LocalPlayer.body.relX = 100.5f;
  LocalPlayer.body.relY = 100.5f;
  LocalPlayer.body.relZ = 103.5f;
  LocalPlayer.body.sinYaw = 0;
  LocalPlayer.body.cosYaw = 1;
  LocalPlayer.body.cosPitch = 1;
  LocalPlayer.body.sinPitch = 0;
  EXPECT_EQ(UpdateLocalBlockTarget(), 1);
  EXPECT_EQ(LocalPlayer.target.placeZ, 101);
  LocalPlayer.body.shipIndex = 5;
  EXPECT_EQ(UpdateLocalBlockTarget(), 0);
  LocalPlayer = savedPlayer;
  ShipList = saved;
}

// The frame reads the voxel tree without the world's lock: the cursor's probe of the eye's own
// cell and the near plane's fit, here on this thread, while another places and removes a
// block in the eye's cell under that lock, as the held button's repeat does on the movement
// thread. The turns are counted relaxed, so that waiting for them orders nothing: a
// ThreadSanitizer build reports a reader that loads a field of the cell otherwise than its
// writers store it. Each frame sees the cell whole, with the block or without it: the probe
// points at the block and the plane comes in to its nearest, or the cursor finds the wall
// behind and the plane stays where it is.
TEST_F(CursorTest, TheProbeAndTheNearPlaneReadTheEyesCellWhileAnotherThreadPlacesAndRemovesIt) {
  for (int x = 50; x <= 60; ++x)
    for (int y = 50; y <= 60; ++y) Put(x, y, 50, Cube);
  Look(55.5f, 55.5f, 55.5f, MinusZ);
  // A facing of its own, so that the sub-voxel test reads the block's component too.
  const Block block = MakeBlock(Cube, FacePlusY);
  constexpr int Rounds = 40;
  std::atomic<int> turns{0};
  auto awaitTurn = [&turns](int turn) {
    while (turns.load(std::memory_order_relaxed) < turn) std::this_thread::yield();
  };
  int placed = 0;
  std::thread builder([&] {
    for (int i = 0; i < Rounds; ++i) {
      awaitTurn(2 * i);
      placed += i % 2 == 0 ? PlaceBlock(block, 55, 55, 55, ship_) : RemoveBlock(55, 55, 55, ship_);
      turns.fetch_add(1, std::memory_order_relaxed);
    }
  });
  int withTheBlock = 0, without = 0, torn = 0;
  for (int i = 0; i < Rounds; ++i) {
    awaitTurn(2 * i + 1);
    const bool updated = Update() == 1;
    const float nearPlane = FitViewNearPlane(player_.body, ship_, 75.0f, 1.25f);
    if (updated && target().hitZ == 55 && target().cursorBlock.component == CursorLookBlocked &&
        nearPlane == NearestViewPlane) {
      ++withTheBlock;
    } else if (updated && target().hitZ == 50 && target().placeZ == 51 && nearPlane == ViewNearPlane) {
      ++without;
    } else {
      ++torn;
    }
    turns.fetch_add(1, std::memory_order_relaxed);
  }
  builder.join();
  EXPECT_EQ(placed, Rounds);
  EXPECT_EQ(torn, 0);
  EXPECT_GT(withTheBlock, 0);
  EXPECT_GT(without, 0);
  EXPECT_EQ(IsBlockPresentSilent(55, 55, 55, ship_), 0);
}

// The save browser adds a ship holding WorldMutex, while the movement thread moves the listed
// ships and copies the newest for the cursor, holding MovementMutex alone: the list grows
// under that lock too, and a ThreadSanitizer build reports a list grown without it. Every copy
// finds a ship at its index with the block its file holds.
TEST_F(CursorTest, TheShipListGrowsUnderTheMovementLockWhileTheSaveBrowserAddsShips) {
  Put(100, 100, 100, Cube);
  ASSERT_EQ(1, WriteBinaryShipFile(ship_, "saves/Added.hvb"));
  const ShipListRecord saved = ShipList;
  ShipList = ShipListRecord{};
  constexpr int Added = 16;
  std::atomic<bool> done{false};
  std::atomic<int> passes{0};
  int copies = 0, withoutTheBlock = 0;
  std::thread movement([&] {
    while (!done.load(std::memory_order_relaxed)) {
      LockMutex(&MovementMutex);
      // As the ship mover does: every listed ship drifts by its velocity.
      for (int i = 0; i < ShipList.count; ++i) ShipList.ships[i].posX -= ShipList.ships[i].velX;
      const uint16_t newest = ShipList.count > 0 ? ShipList.count - 1 : 0;
      UnlockMutex(&MovementMutex);
      Ship view;
      if (CopyShipViewUnderMovementLock(newest, &view)) {
        ++copies;
        withoutTheBlock += IsBlockPresentSilent(100, 100, 100, view) != 1;
      }
      // Read relaxed by the loader: waiting for it orders nothing between the two threads.
      passes.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i <= Added; ++i) {
    const int before = passes.load(std::memory_order_relaxed);
    while (passes.load(std::memory_order_relaxed) < before + 1) std::this_thread::yield();
    if (i == Added) break;  // a pass after the last ship too
    LockMutex(&WorldMutex);
    AddShipFromBinaryFile(ShipList, "Added.hvb", 0, 0, 0);
    UnlockMutex(&WorldMutex);
  }
  done = true;
  movement.join();
  EXPECT_EQ(ShipList.count, Added);
  EXPECT_GT(copies, 0);
  EXPECT_EQ(withoutTheBlock, 0);
  for (int i = 0; i < ShipList.count; ++i) {
    EXPECT_EQ(ShipList.ships[i].listIndex, i);
    EXPECT_EQ(IsBlockPresentSilent(100, 100, 100, ShipList.ships[i]), 1) << i;
    DestroyShip(ShipList.ships[i]);
  }
  free(ShipList.ships);
  ShipList = saved;
}

}  // namespace
