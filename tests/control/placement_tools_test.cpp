// The dispatcher, the orientation rules, boxes, mounted fittings and random looks.
#include <gtest/gtest.h>

#include "control/placement_tools.h"
#include "tools_fixture.h"

namespace {

// Checks how a component id and the cells around the target decide what ends up in the ship. The
// id yields a placement class, with box counts or a number of looks where the class needs them,
// and the class selects the rule that fills or orients the block. Some tests go through
// PlaceSelectedBlock, others call one orienting or placing function directly. Results are read
// back from the fixture's ship_, so cases inside a test either use cells far apart or overwrite
// the same cell. Random looks also depend on the time returned by PlacementClock.
TEST(PlacementClasses, EveryListedTypeHasItsClass) {
  struct Case {
    uint16_t typeId;
    PlacementClass placement;
    int x, y, z, looks;
  };
  // Ids are matched one by one, not by range: 120, 122 and 124 are 1 x 2 x 1 boxes while 121
  // between them is plain. Counts are 0 wherever the class has no use for them.
  const Case cases[] = {
      {2, PlaceAsIs, 0, 0, 0, 0},          {20, PlaceAirlock, 0, 0, 0, 0},
      {30, PlaceBox, 1, 1, 2, 0},          {40, PlaceDoor, 0, 0, 0, 0},
      {120, PlaceBox, 1, 2, 1, 0},         {122, PlaceBox, 1, 2, 1, 0},
      {124, PlaceBox, 1, 2, 1, 0},         {200, PlaceRandomLook, 0, 0, 0, 12},
      {310, PlaceConnector, 0, 0, 0, 0},   {320, PlaceRandomLook, 0, 0, 0, 3},
      {340, PlaceConnectorThreeLooks, 0, 0, 0, 0}, {350, PlaceBox, 2, 2, 2, 0},
      {370, PlaceRandomLook, 0, 0, 0, 3},  {420, PlaceRandomLook, 0, 0, 0, 4},
      {3520, PlaceRandomLook, 0, 0, 0, 5}, {5, PlacePlain, 0, 0, 0, 0},
      {21, PlacePlain, 0, 0, 0, 0},        {121, PlacePlain, 0, 0, 0, 0},
      {252, PlacePlain, 0, 0, 0, 0},       {330, PlacePlain, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeId);
    PlacementRule rule = PlacementRuleOf(c.typeId);
    EXPECT_EQ(rule.placement, c.placement);
    EXPECT_EQ(rule.xCount, c.x);
    EXPECT_EQ(rule.yCount, c.y);
    EXPECT_EQ(rule.zCount, c.z);
    EXPECT_EQ(rule.lookCount, c.looks);
  }
  for (uint16_t t : {70, 80, 83, 94, 240, 250, 270, 360, 362, 450, 550, 551, 600, 601})
    EXPECT_EQ(PlacementRuleOf(t).placement, PlaceMountedFitting) << t;
  for (uint16_t t : {251, 261, 510, 520, 530, 560, 570, 580, 610, 620, 630})
    EXPECT_EQ(PlacementRuleOf(t).placement, PlacePlating) << t;
}

using Tools = ToolsTest;

TEST_F(Tools, AnOccupiedOrOutsideCellPlacesNothing) {
  Put(10, 10, 10, Cube);
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Hollow), 10, 10, 10, &ship_, 10, 10, 11, 10.5f, 10.5f, 12.5f), 0);
  EXPECT_EQ(TypeAt(10, 10, 10), 2);
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Hollow), 10000, 10, 10, &ship_, 0, 0, 0, 0, 0, 0), 0);
  // This cell is free and inside the grid, so the component id alone must cause the refusal.
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(9999), 10, 10, 11, &ship_, 10, 10, 10, 10.5f, 10.5f, 12.5f), 0)
      << "a component outside the catalogue";
  EXPECT_EQ(CountBlocks(), 1);
}

TEST_F(Tools, AnAutomaticPlainBlockIsOrientedByTheAnchorAndTheSelectionKeepsFacingZero) {
  Block selection = MakeBlock(Hollow);
  Put(10, 10, 10, Cube);
  // Placed above the anchor: faces down toward it (y > anchorY gives 5).
  EXPECT_EQ(PlaceSelectedBlock(selection, 10, 11, 10, &ship_, 10, 10, 10, 10.5f, 14.5f, 10.5f), 1);
  EXPECT_EQ(FacingAt(10, 11, 10), FaceMinusY);
  EXPECT_EQ(BlockFacingOf(selection.flags), FaceAuto);
}

// The three components take different routes when their facing is automatic: plain, mounted
// fitting and plating. A facing other than FaceAuto bypasses all of that. Each block stands on a
// Cube that is also its anchor, which would turn an automatic plain block to FaceMinusY, so
// finding FaceMinusX shows that no rule ran.
TEST_F(Tools, AFixedFacingIsPlacedExactlyAsSelected) {
  const uint16_t components[] = {Hollow, Lamp, PlateHead};
  int x = 20;
  for (uint16_t component : components) {
    SCOPED_TRACE(component);
    Put(x, 10, 10, Cube);
    EXPECT_EQ(PlaceSelectedBlock(MakeBlock(component, FaceMinusX, 2), x, 11, 10, &ship_, x, 10, 10,
                                 x + 0.5f, 14.5f, 10.5f), 1);
    EXPECT_EQ(At(x, 11, 10).component, component);
    EXPECT_EQ(FacingAt(x, 11, 10), FaceMinusX);
    EXPECT_EQ(SpinAt(x, 11, 10), 2);
    // Moving five cells on keeps one pair from becoming a neighbour of the next.
    x += 5;
  }
}

// An axis wins only when its distance is strictly larger than the others still in play. With
// offsets 4, 0, 4 x does not beat z, so z decides; with 4, 4, 0 neither x nor z beats y, so y
// decides. The z facings are reversed against the offset: a point at larger z gives FaceMinusZ.
TEST_F(Tools, TowardThePointByTheLargestDistanceWithTiesGoingOn) {
  struct Case {
    const char* name;
    int px, py, pz;
    uint8_t facing;
  };
  // The cell is (50, 50, 50); the block arrives with facing 1.
  const Case cases[] = {
      {"x farthest, +", 55, 51, 52, FacePlusX},  {"x farthest, -", 45, 51, 52, FaceMinusX},
      {"z farthest, +", 51, 52, 55, FaceMinusZ}, {"z farthest, -", 51, 52, 45, FacePlusZ},
      {"y farthest, +", 51, 55, 52, FacePlusY},  {"y farthest, -", 51, 45, 52, FaceMinusY},
      {"x equals z: z decides", 54, 50, 54, FaceMinusZ},
      {"x equals y: y decides", 54, 54, 50, FacePlusY},
      {"all equal: facing stays", 50, 50, 50, FacePlusZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same cell is used for each case without being cleared, so the orienting call has to
    // write over an occupied cell and still return 1.
    EXPECT_EQ(OrientBlockTowardPoint(MakeBlock(Hollow, FacePlusZ), 50, 50, 50, &ship_,
                                     static_cast<int16_t>(c.px), static_cast<int16_t>(c.py),
                                     static_cast<int16_t>(c.pz)), 1);
    EXPECT_EQ(FacingAt(50, 50, 50), c.facing);
  }
}

// Size plays no part here, only the first difference found. The anchor (40, 51, 40) is ten cells
// away in x and z but one away in y, and y still decides. Unlike the rule toward a point, an
// anchor at larger z gives FacePlusZ. An anchor equal to the cell leaves the facing as it came.
TEST_F(Tools, ByTheAnchorTheFirstDifferingAxisInTheOrderYXZDecides) {
  struct Case {
    int ax, ay, az;
    uint8_t facing;
  };
  const Case cases[] = {
      {40, 51, 40, FacePlusY}, {60, 49, 60, FaceMinusY}, {51, 50, 40, FacePlusX},
      {49, 50, 60, FaceMinusX}, {50, 50, 51, FacePlusZ}, {50, 50, 49, FaceMinusZ},
      {50, 50, 50, FacePlusZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az);
    OrientBlockByAnchor(MakeBlock(Hollow, FacePlusZ), 50, 50, 50, &ship_, static_cast<int16_t>(c.ax),
                        static_cast<int16_t>(c.ay), static_cast<int16_t>(c.az));
    EXPECT_EQ(FacingAt(50, 50, 50), c.facing);
  }
}

TEST_F(Tools, TheTwoByTwoByTwoBoxGoesInItsOrder) {
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(ReactorHead), 30, 30, 30, &ship_, 30, 29, 30, 30.5f, 33.5f, 30.5f), 1);
  // Component numbers rise with z fastest, then y from the top down, then x. The entry is 4 * dx +
  // 2 * (1 - dy) + dz: the cell (31, 31, 31) has offsets 1, 1, 1 and so holds ReactorHead + 5. The
  // facing is FaceMinusZ in each cell, although the anchor below would turn a plain block to
  // FaceMinusY.
  const int order[8][3] = {{30, 31, 30}, {30, 31, 31}, {30, 30, 30}, {30, 30, 31},
                           {31, 31, 30}, {31, 31, 31}, {31, 30, 30}, {31, 30, 31}};
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(At(order[n][0], order[n][1], order[n][2]).component, ReactorHead + n);
    EXPECT_EQ(FacingAt(order[n][0], order[n][1], order[n][2]), FaceMinusZ);
  }
  EXPECT_EQ(CountBlocks(), 8);
}

TEST_F(Tools, TallAndLongBoxesPutTheHeadWhereItBelongs) {
  // Since y is filled from the top, the selected cell gets the second half of a tall box and the
  // head goes one cell higher. A box that is long in z keeps its head in the selected cell.
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(LockerHead), 10, 10, 10, &ship_, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(At(10, 11, 10).component, LockerHead);
  EXPECT_EQ(At(10, 10, 10).component, LockerHead + 1);
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(BedHead), 20, 10, 10, &ship_, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(At(20, 10, 10).component, BedHead);
  EXPECT_EQ(At(20, 10, 11).component, BedHead + 1);
}

TEST_F(Tools, ABoxIsRefusedWholeWhenAnyCellIsTakenOrOutsideTheGrid) {
  Put(31, 30, 31, Cube);  // the last cell of the box at (30, 30, 30)
  EXPECT_EQ(PlaceMultiBlockComponent(MakeBlock(ReactorHead), 30, 30, 30, &ship_, 2, 2, 2), 0);
  EXPECT_EQ(CountBlocks(), 1);
  // One axis at a time is pushed far outside the grid. The box must be refused without the log
  // gaining an "outside bounds" message, so the range has to be tested before a cell access that
  // would report it.
  for (int edge : {0, 1, 2}) {
    SCOPED_TRACE(edge);
    int x = edge == 0 ? 9999 : 100, y = edge == 1 ? 9999 : 100, z = edge == 2 ? 9999 : 100;
    EXPECT_EQ(PlaceMultiBlockComponent(MakeBlock(ReactorHead), static_cast<uint16_t>(x),
                                       static_cast<uint16_t>(y), static_cast<uint16_t>(z), &ship_, 2, 2, 2),
              0);
  }
  EXPECT_EQ(CountBlocks(), 1);
  EXPECT_EQ(Log().find("outside bounds"), std::string::npos);
  // The Cube at (31, 30, 31) is still there, but a zero count leaves no cell to test, so nothing
  // can refuse the call.
  EXPECT_EQ(PlaceMultiBlockComponent(MakeBlock(ReactorHead), 30, 30, 30, &ship_, 2, 2, 0), 1)
      << "an empty box places nothing and succeeds";
  // A box whose entries run past the catalogue is refused before anything goes in.
  EXPECT_EQ(PlaceMultiBlockComponent(MakeBlock(Ladder), 50, 50, 50, &ship_, 2, 2, 2), 0);
  EXPECT_EQ(CountBlocks(), 1);
}

TEST_F(Tools, AMountedFittingCopiesItsOwnKindEvenWhenOthersComeFirst) {
  Put(41, 40, 40, Cube);                  // x+1, visited first
  Put(40, 40, 39, Lamp, FaceMinusX, 3);   // z-1, visited last
  // The Cube alone would orient the fitting by its side, so the search must go through the
  // neighbours for a Lamp before it settles for another kind. Only the facing is copied: the spin
  // stays 1, not the neighbour's 3.
  Block fitting = MakeBlock(Lamp, FaceAuto, 1);
  EXPECT_EQ(PlaceSelectedBlock(fitting, 40, 40, 40, &ship_, 41, 40, 40, 38.5f, 40.5f, 40.5f), 1);
  EXPECT_EQ(FacingAt(40, 40, 40), FaceMinusX);
  EXPECT_EQ(SpinAt(40, 40, 40), 1) << "its own spin stays";
}

TEST_F(Tools, AMountedFittingFacesByTheSideOfItsNeighbours) {
  struct Case {
    const char* name;
    int nx, ny, nz;     // neighbour offset
    int px, py, pz;     // point offset from the cell
    uint8_t facing;
  };
  // The dX, dY and dZ in the labels are signed offsets of the point from the cell, not distances.
  // In the row "x-1, otherwise, point behind" dY is 3 and dZ is -5, so dY < dZ is false even
  // though 3 is the smaller distance.
  const Case cases[] = {
      {"x+1, dY < dZ, point below", 1, 0, 0, 0, -1, 3, 4},
      {"x+1, dY < dZ, point above", 1, 0, 0, 0, 1, 3, 1},
      {"x+1, otherwise", 1, 0, 0, 0, 3, 0, 2},
      {"x-1, dY < dZ, point below", -1, 0, 0, 0, -1, 3, 5},
      {"x-1, otherwise, point behind", -1, 0, 0, 0, 3, -5, 3},
      {"x-1, otherwise", -1, 0, 0, 0, 3, 0, 2},
      {"y+1, dZ < dX, point behind", 0, 1, 0, 3, 0, -1, 2},
      {"y-1, dZ < dX", 0, -1, 0, 3, 0, 1, 4},
      {"y-1, otherwise, point left", 0, -1, 0, -3, 0, 1, 5},
      {"y+1, otherwise", 0, 1, 0, 0, 0, 3, 1},
      {"z+1, dY < dX", 0, 0, 1, 3, 0, 0, 4},
      {"z+1, otherwise, point left", 0, 0, 1, -3, 0, 0, 5},
      {"z+1, otherwise", 0, 0, 1, 0, 3, 0, 2},
      {"z-1, dY < dX, point below", 0, 0, -1, 3, -1, 0, 5},
      {"z-1, dY < dX", 0, 0, -1, 3, 1, 0, 4},
      {"z-1, otherwise, point left", 0, 0, -1, -3, 0, 0, 6},
      {"z-1, otherwise", 0, 0, -1, 0, 3, 0, 2},
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(x + c.nx, 100 + c.ny, 100 + c.nz, Cube);
    // The anchor is passed as 0, 0, 0 because a neighbour is present and its side, together with
    // the point, settles the facing.
    EXPECT_EQ(OrientBlockAgainstNeighbour(MakeBlock(Lamp, FacePlusZ), static_cast<uint16_t>(x), 100, 100,
                                          &ship_, 0, 0, 0, static_cast<int16_t>(x + c.px),
                                          static_cast<int16_t>(100 + c.py), static_cast<int16_t>(100 + c.pz)),
              1);
    EXPECT_EQ(FacingAt(x, 100, 100), c.facing);
    x += 10;
  }
}

TEST_F(Tools, AMountedFittingWithoutNeighboursIsOrientedByTheAnchor) {
  // The anchor lies above and the point below, so FacePlusY can only come from the anchor.
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Lamp), 60, 60, 60, &ship_, 60, 61, 60, 60.5f, 58.5f, 60.5f), 1);
  EXPECT_EQ(FacingAt(60, 60, 60), FacePlusY);
  // At the anchor it faces toward the point.
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Lamp), 70, 60, 60, &ship_, 70, 60, 60, 75.5f, 60.5f, 60.5f), 1);
  EXPECT_EQ(FacingAt(70, 60, 60), FacePlusX);
}

TEST_F(Tools, ARandomLookStaysTheSameWithinOneSecond) {
  // A fixed facing does not stop the random facing and spin.
  PlaceSelectedBlock(MakeBlock(ScrapHead, FaceMinusX), 10, 10, 10, &ship_, 0, 0, 0, 0, 0, 0);
  // Both calls fall in the same second, and the draws depend on that second alone, so cell and
  // requested facing make no difference to the result.
  PlaceSelectedBlock(MakeBlock(ScrapHead), 20, 10, 10, &ship_, 0, 0, 0, 0, 0, 0);
  Block first = At(10, 10, 10), second = At(20, 10, 10);
  EXPECT_EQ(first.component, second.component);
  EXPECT_EQ(first.flags, second.flags);
  EXPECT_GE(first.component, ScrapHead);
  EXPECT_LT(first.component, ScrapHead + 12);
  // Over many seconds every look, facing and spin turns up, and nothing else.
  bool looks[12] = {}, facings[7] = {}, spins[4] = {};
  // A lambda without captures converts to the plain function pointer that PlacementClock holds;
  // the static counter makes each reading one second later than the last.
  time_t (*clock)() = [] {
    static time_t second = 1000;
    return second++;
  };
  PlacementClock = clock;
  for (int n = 0; n < 300; ++n) {
    int x = 100 + n;
    ASSERT_EQ(PlaceRandomLookBlock(MakeBlock(ScrapHead), static_cast<uint16_t>(x), 10, 10, &ship_, 12), 1);
    Block b = At(x, 10, 10);
    // The range assertions come before the indexing, because a failed ASSERT leaves the test and
    // so keeps a stray value from writing outside the arrays.
    ASSERT_GE(b.component, ScrapHead);
    ASSERT_LT(b.component, ScrapHead + 12);
    looks[b.component - ScrapHead] = true;
    ASSERT_GE(BlockFacingOf(b.flags), 1);
    ASSERT_LE(BlockFacingOf(b.flags), 6);
    facings[BlockFacingOf(b.flags)] = true;
    spins[BlockSpinOf(b.flags)] = true;
  }
  for (bool seen : looks) EXPECT_TRUE(seen);
  for (int f = 1; f <= 6; ++f) EXPECT_TRUE(facings[f]);
  for (bool seen : spins) EXPECT_TRUE(seen);
}

// The last argument changes the result: with the single neighbour at x+1, passing 1 gives facing 6
// and passing 0 gives facing 4. With two counted neighbours the function returns 0 and leaves the
// cell empty, so a caller has to be ready for no block being placed.
TEST_F(Tools, ByTheNeighboursOnlyASingleNeighbourDecides) {
  Put(11, 10, 10, Cube);
  EXPECT_EQ(OrientBlockByNeighbours(MakeBlock(Hollow, FacePlusZ), 10, 10, 10, &ship_, 1), 1);
  EXPECT_EQ(FacingAt(10, 10, 10), 6);
  Put(21, 10, 10, Cube);
  EXPECT_EQ(OrientBlockByNeighbours(MakeBlock(Hollow, FacePlusZ), 20, 10, 10, &ship_, 0), 1);
  EXPECT_EQ(FacingAt(20, 10, 10), 4);
  Put(30, 10, 11, Cube);
  Put(30, 11, 10, Ladder);  // ladders do not count
  EXPECT_EQ(OrientBlockByNeighbours(MakeBlock(Hollow, FacePlusZ), 30, 10, 10, &ship_, 1), 1);
  EXPECT_EQ(FacingAt(30, 10, 10), 3);
  Put(40, 10, 11, Cube);
  Put(40, 11, 10, Cube);
  EXPECT_EQ(OrientBlockByNeighbours(MakeBlock(Hollow, FacePlusZ), 40, 10, 10, &ship_, 1), 0);
  EXPECT_EQ(At(40, 10, 10).component, 0);
}

}  // namespace
