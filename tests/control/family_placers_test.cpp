// The airlock, door and connector placers: the member and orientation each arrangement of
// neighbours gives, the revisit of the neighbours, the open door and the depth limit.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "control/family_placers.h"
#include "control/placement_tools.h"
#include "ship/placement.h"
#include "tools_fixture.h"

namespace {

using Families = ToolsTest;

// The member that the placers' draw gives for a cell at the fixed clock: the first draw of a
// generator seeded with the clock's seconds plus x + y + z, modulo the choice count.
int Draw(int x, int y, int z, int choices) {
  dsfmt_t generator;
  dsfmt_init_gen_rand(&generator, static_cast<uint32_t>(FixedSecond) + static_cast<uint32_t>(x + y + z));
  return static_cast<int>((dsfmt_genrand_uint32(&generator) & 0x7FFFFFFFu) % choices);
}

TEST_F(Families, ALoneAirlockTakesOneOfTheFirstThreeLooksAndKeepsItsFacing) {
  EXPECT_EQ(PlaceAirlockBlock(MakeBlock(AirlockHead, FaceMinusY), 10, 10, 10, &ship_, 0), 1);
  EXPECT_EQ(At(10, 10, 10).component, AirlockHead + Draw(10, 10, 10, 3));
  EXPECT_EQ(FacingAt(10, 10, 10), FaceMinusY);
  // Some cell draws each of the three looks.
  bool seen[3] = {};
  for (int x = 20; x < 60; ++x) {
    PlaceAirlockBlock(MakeBlock(AirlockHead, FacePlusZ), static_cast<uint16_t>(x), 40, 40, &ship_, 0);
    int member = TypeAt(x, 40, 40) - 20;
    ASSERT_GE(member, 0);
    ASSERT_LE(member, 2);
    seen[member] = true;
    RemoveBlockUnlocked(static_cast<uint16_t>(x), 40, 40, ship_);
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(Families, AnAirlockBetweenTwoOnXAndThenJoinedOnY) {
  Put(9, 10, 10, AirlockHead);
  Put(11, 10, 10, AirlockHead);
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(AirlockHead), 10, 10, 10, &ship_, 9, 10, 10, 12.5f, 10.5f, 10.5f), 1);
  EXPECT_LE(TypeAt(10, 10, 10), 22);
  EXPECT_EQ(FacingAt(10, 10, 10), FacePlusX);
  // Each end has one family neighbour: the junction member, facing 1.
  EXPECT_EQ(TypeAt(9, 10, 10), 23);
  EXPECT_EQ(FacingAt(9, 10, 10), FacePlusZ);
  EXPECT_EQ(TypeAt(11, 10, 10), 23);
  Put(10, 11, 10, AirlockHead);
  PlaceAirlockBlock(At(10, 11, 10), 10, 11, 10, &ship_, 1);
  EXPECT_EQ(TypeAt(10, 10, 10), 23);
  EXPECT_EQ(FacingAt(10, 10, 10), FacePlusZ);
}

TEST_F(Families, AnEnclosedAirlockBecomesTheSealedMember) {
  Put(11, 10, 10, DoorHead);
  Put(9, 10, 10, PlateHead);
  Put(10, 11, 10, DoorHead + 3);
  Put(10, 9, 10, PlateHead + 4);
  Put(10, 10, 11, Cube);  // not a wall
  EXPECT_EQ(PlaceAirlockBlock(MakeBlock(AirlockHead, FaceMinusX), 10, 10, 10, &ship_, 0), 1);
  EXPECT_EQ(TypeAt(10, 10, 10), 24);
  EXPECT_EQ(FacingAt(10, 10, 10), FacePlusZ);
}

TEST_F(Families, ADoorFollowsItsNeighbours) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> neighbours;
    int member;  // -1: base or base + 1 at random
    uint8_t facing, spin;
  };
  const Case cases[] = {
      {"alone", {}, 2, FacePlusZ, 0},
      {"one at x+1", {{1, 0, 0}}, 2, 6, 0},
      {"one at z-1", {{0, 0, -1}}, 2, 1, 0},
      {"opposite on y", {{0, 1, 0}, {0, -1, 0}}, -1, 2, 0},
      {"corner x+1 y-1", {{1, 0, 0}, {0, -1, 0}}, 6, 6, 1},
      {"corner x-1 z+1", {{-1, 0, 0}, {0, 0, 1}}, 6, 4, 2},
      {"corner y+1 z-1", {{0, 1, 0}, {0, 0, -1}}, 6, 1, 1},
      {"three", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, 3, FacePlusZ, 0},
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The neighbours are open doors (type 44), which are revisited but never re-placed, so
    // the arrangement stays as set up.
    for (const auto& n : c.neighbours) Put(x + n[0], 100 + n[1], 100 + n[2], DoorHead + 4);
    EXPECT_EQ(PlaceDoorBlock(MakeBlock(DoorHead, FacePlusZ), static_cast<uint16_t>(x), 100, 100, &ship_, 0), 1);
    int member = TypeAt(x, 100, 100) - 40;
    if (c.member < 0) {
      EXPECT_EQ(member, Draw(x, 100, 100, 2));
    } else {
      EXPECT_EQ(member, c.member);
    }
    EXPECT_EQ(FacingAt(x, 100, 100), c.facing);
    EXPECT_EQ(SpinAt(x, 100, 100), c.spin);
    for (const auto& n : c.neighbours) EXPECT_EQ(TypeAt(x + n[0], 100 + n[1], 100 + n[2]), 44);
    x += 10;
  }
}

TEST_F(Families, AnEnclosedDoorIsSealedOrAJunction) {
  // Walls are airlock and plating blocks around the door; the doors around it are open doors
  // (type 44), which keep the arrangement as set up. Four walls leave at most two sides for
  // doors, so an enclosed door is always the sealed member; three doors with fewer walls make
  // the junction.
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> walls, doors;
    int member;
    uint8_t facing;  // the new door arrives facing -x (6)
  };
  const std::array<int, 3> xPlus{1, 0, 0}, xMinus{-1, 0, 0}, yPlus{0, 1, 0}, yMinus{0, -1, 0},
      zPlus{0, 0, 1}, zMinus{0, 0, -1};
  const Case cases[] = {
      {"four walls", {xPlus, xMinus, yPlus, yMinus}, {}, 5, FaceMinusX},
      {"four walls and two doors", {yPlus, yMinus, zPlus, zMinus}, {xPlus, xMinus}, 5, 4},
      {"five walls and one door", {xPlus, xMinus, yMinus, zPlus, zMinus}, {yPlus}, 5, 5},
      {"three walls", {xPlus, yPlus, zMinus}, {}, 2, FaceMinusX},
      {"three walls and three doors", {yPlus, yMinus, zPlus}, {xPlus, xMinus, zMinus}, 3, FacePlusZ},
      {"three doors", {}, {xPlus, yMinus, zPlus}, 3, FacePlusZ},
  };
  int x = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.walls.size(); ++i)
      Put(x + c.walls[i][0], 10 + c.walls[i][1], 10 + c.walls[i][2], i % 2 ? PlateHead : AirlockHead);
    for (const auto& d : c.doors) Put(x + d[0], 10 + d[1], 10 + d[2], DoorHead + 4);
    EXPECT_EQ(PlaceDoorBlock(MakeBlock(DoorHead, FaceMinusX), static_cast<uint16_t>(x), 10, 10, &ship_, 0), 1);
    EXPECT_EQ(TypeAt(x, 10, 10), 40 + c.member);
    EXPECT_EQ(FacingAt(x, 10, 10), c.facing);
    EXPECT_EQ(SpinAt(x, 10, 10), 0);
    x += 10;
  }
}

TEST_F(Families, AnOpenDoorIsRevisitedButNotPlacedAgain) {
  // New door at 10, open door at 11, plain door at 12 beyond it.
  Put(11, 10, 10, DoorHead + 4, FaceMinusY, 3);
  Put(12, 10, 10, DoorHead + 5, FacePlusZ);
  EXPECT_EQ(PlaceDoorBlock(MakeBlock(DoorHead, FacePlusZ), 10, 10, 10, &ship_, 0), 1);
  EXPECT_EQ(TypeAt(11, 10, 10), 44);
  EXPECT_EQ(FacingAt(11, 10, 10), FaceMinusY);
  EXPECT_EQ(SpinAt(11, 10, 10), 3);
  // The door beyond was reached through the open door: one neighbour at x-1.
  EXPECT_EQ(TypeAt(12, 10, 10), 42);
  EXPECT_EQ(FacingAt(12, 10, 10), 4);
}

TEST_F(Families, ATwoLookConnectorByItsNeighbours) {
  EXPECT_EQ(PlaceConnectorBlock(MakeBlock(PipeHead, FacePlusZ), 10, 10, 10, &ship_, 0), 1);
  EXPECT_EQ(TypeAt(10, 10, 10), 311 + Draw(10, 10, 10, 2));
  // One neighbour: an end piece facing by the neighbour's side.
  Put(21, 10, 10, PipeHead + 3);
  PlaceConnectorBlock(MakeBlock(PipeHead, FacePlusZ), 20, 10, 10, &ship_, 0);
  EXPECT_GE(TypeAt(20, 10, 10), 311);
  EXPECT_LE(TypeAt(20, 10, 10), 312);
  EXPECT_EQ(FacingAt(20, 10, 10), 6);
  // Two on one axis: the straight piece, facing by the last neighbour.
  Put(30, 11, 10, PipeHead);
  Put(30, 9, 10, PipeHead);
  PlaceConnectorBlock(MakeBlock(PipeHead, FacePlusZ), 30, 10, 10, &ship_, 0);
  EXPECT_EQ(TypeAt(30, 10, 10), 310);
  EXPECT_EQ(FacingAt(30, 10, 10), 2);
  // On two axes: the junction, facing 1.
  Put(40, 11, 10, PipeHead);
  Put(41, 10, 10, PipeHead);
  PlaceConnectorBlock(MakeBlock(PipeHead, FaceMinusX), 40, 10, 10, &ship_, 0);
  EXPECT_EQ(TypeAt(40, 10, 10), 313);
  EXPECT_EQ(FacingAt(40, 10, 10), FacePlusZ);
}

TEST_F(Families, AThreeLookConnectorEndIsRevisited) {
  // A type-341 end revisited with one neighbour (the new block) steps forward by one to
  // three; a step onto the junction member falls back to the straight piece.
  for (int x = 10; x < 200; x += 10) {
    Put(x + 1, 10, 10, ConduitHead + 1);
    PlaceConnectorBlockThreeLooks(MakeBlock(ConduitHead, FacePlusZ), static_cast<uint16_t>(x), 10, 10, &ship_, 0);
    const int step = 1 + Draw(x + 1, 10, 10, 3);
    const int expected = 341 + step == 344 ? 340 : 341 + step;
    EXPECT_EQ(TypeAt(x + 1, 10, 10), expected) << x;
  }
  // Two on one axis: the straight piece; on two axes: the junction.
  Put(300, 11, 10, ConduitHead + 2);
  Put(300, 9, 10, ConduitHead + 3);
  PlaceConnectorBlockThreeLooks(MakeBlock(ConduitHead, FacePlusZ), 300, 10, 10, &ship_, 0);
  EXPECT_EQ(TypeAt(300, 10, 10), 340);
  EXPECT_EQ(FacingAt(300, 10, 10), 5);
  Put(400, 11, 10, ConduitHead);
  Put(400, 10, 9, ConduitHead);
  PlaceConnectorBlockThreeLooks(MakeBlock(ConduitHead, FacePlusZ), 400, 10, 10, &ship_, 0);
  EXPECT_EQ(TypeAt(400, 10, 10), 344);
}

TEST_F(Families, BlocksMoreThanThreeStepsAwayAreNotRevisited) {
  // A line of junction pieces; the new pipe at x = 10 revisits x = 11, 12, 13 only.
  for (int x = 11; x <= 16; ++x) Put(x, 10, 10, PipeHead + 3);
  PlaceConnectorBlock(MakeBlock(PipeHead, FacePlusZ), 10, 10, 10, &ship_, 0);
  for (int x = 11; x <= 13; ++x) EXPECT_EQ(TypeAt(x, 10, 10), 310) << x;
  EXPECT_EQ(TypeAt(14, 10, 10), 313);
  EXPECT_EQ(PlaceConnectorBlock(MakeBlock(PipeHead), 20, 20, 20, &ship_, 4), 0);
  EXPECT_EQ(At(20, 20, 20).component, 0) << "too deep: nothing read or placed";
}

TEST_F(Families, FamilyNeighboursAtTheGridsEdgeReadSilently) {
  // The block placement itself logs its visibility pass at the edge; a revisit that changes
  // nothing places nothing, so only the placers' own neighbour reads remain, and they are
  // silent.
  Put(9999, 0, 9999, AirlockHead);
  EXPECT_EQ(PlaceAirlockBlock(MakeBlock(AirlockHead), 9998, 0, 9999, &ship_, 0), 1);
  EXPECT_EQ(PlaceDoorBlock(MakeBlock(DoorHead), 0, 9999, 0, &ship_, 0), 1);
  WriteFile("errors.txt", "");
  EXPECT_EQ(PlaceAirlockBlock(At(9999, 0, 9999), 9999, 0, 9999, &ship_, 1), 1);
  EXPECT_EQ(PlaceDoorBlock(At(0, 9999, 0), 0, 9999, 0, &ship_, 1), 1);
  EXPECT_EQ(TypeAt(0, 9999, 0), 42);
  EXPECT_EQ(Log(), "");
}

}  // namespace
