// The plating placer: the side masks, the orientation table, the three-way piece, edge
// pieces nearby and the random look.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "control/placement_tools.h"
#include "control/plating_placer.h"
#include "tools_fixture.h"

namespace {

using Plating = ToolsTest;

// Checks how a plate picks its component, facing and spin from the cells around it. Direct
// neighbours are sorted into masks of plates, edge pieces and others, which select an orientation
// and, for some sets of three plates, the next component. Without direct neighbours a nearby edge
// piece lends its orientation, and a plate with nothing around it gets a random look seeded by the
// second.
constexpr uint16_t Plate = PlateHead;
constexpr uint16_t Corner = PlateHead + 1;
constexpr uint16_t Edge = PlateHead + 2;

TEST_F(Plating, NeighboursDecideTheFacingSpinAndThreeWayPiece) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 4>> around;  // offset and component
    // Added to the plate's component: 1 means the three-way piece, which is the same id as Corner.
    int step;
    uint8_t facing, spin;
  };
  const Case cases[] = {
      {"plates x+1 y+1", {{1, 0, 0, Plate}, {0, 1, 0, Plate}}, 0, 5, 0},
      {"plates x-1 y-1 z+1", {{-1, 0, 0, Plate}, {0, -1, 0, Plate}, {0, 0, 1, Plate}}, 1, 6, 0},
      {"plates x+1 y+1 z-1", {{1, 0, 0, Plate}, {0, 1, 0, Plate}, {0, 0, -1, Plate}}, 1, 2, 3},
      {"plate x+1, other z-1", {{1, 0, 0, Plate}, {0, 0, -1, Cube}}, 0, 1, 0},
      {"plates y-1 z+1", {{0, -1, 0, Plate}, {0, 0, 1, Plate}}, 0, 2, 1},
      {"two edge pieces x-1 z-1", {{-1, 0, 0, Edge}, {0, 0, -1, Edge}}, 0, 1, 2},
      {"the + side hides the - side", {{1, 0, 0, Plate}, {-1, 0, 0, Cube}, {0, 1, 0, Plate}}, 0, 5, 0},
  };
  int x = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& a : c.around) Put(x + a[0], 100 + a[1], 100 + a[2], static_cast<uint16_t>(a[3]));
    EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Plate), static_cast<uint16_t>(x), 100, 100, &ship_, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(At(x, 100, 100).component, Plate + c.step);
    EXPECT_EQ(FacingAt(x, 100, 100), c.facing);
    EXPECT_EQ(SpinAt(x, 100, 100), c.spin);
    x += 10;
  }
}

// A corner piece at x+1 enters none of the three masks, yet it still ends the reading of the x
// axis. The value 4 is the bit for y+1.
TEST_F(Plating, ACornerPieceHidesItsAxis) {
  Put(11, 10, 10, Corner);
  Put(9, 10, 10, Plate);
  Put(10, 11, 10, Plate);
  PlatingMasks masks = ReadPlatingMasks(ship_, 10, 10, 10);
  EXPECT_EQ(masks.plates, 4) << "only y+1: the x-1 plate is never read";
  EXPECT_EQ(masks.edges, 0);
  EXPECT_EQ(masks.others, 0);
}

TEST_F(Plating, OneEdgePieceNearbyGivesItsFacingAndSpin) {
  Put(11, 11, 9, Edge, FaceMinusY, 3);   // a diagonal cell
  Put(9, 9, 11, Edge, FacePlusX, 1);     // later in the reading order
  // Called directly because the dispatcher would place a fixed facing as selected; here FacePlusZ
  // is replaced by that of the edge piece read first.
  EXPECT_EQ(PlacePlatingBlock(MakeBlock(Plate, FacePlusZ), 10, 10, 10, &ship_), 1);
  EXPECT_EQ(At(10, 10, 10).component, Plate);
  EXPECT_EQ(FacingAt(10, 10, 10), FaceMinusY);
  EXPECT_EQ(SpinAt(10, 10, 10), 3);
}

TEST_F(Plating, APlateAloneTakesARandomLookTheSameWithinASecond) {
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Plate), 10, 10, 10, &ship_, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(PlaceSelectedBlock(MakeBlock(Plate), 20, 10, 10, &ship_, 0, 0, 0, 0, 0, 0), 1);
  Block first = At(10, 10, 10), second = At(20, 10, 10);
  EXPECT_EQ(first.component, second.component);
  EXPECT_EQ(first.flags, second.flags);
  dsfmt_t generator;
  // The expected values need the same seed and the same order of draws: look, facing, spin. Each
  // draw lies strictly between 0 and 1, so truncation gives looks 0 to 7, facings 1 to 6 and spins
  // 0 to 3; a second draw of 0.5 would give facing 4.
  dsfmt_init_gen_rand(&generator, static_cast<uint32_t>(FixedSecond));
  const double r1 = dsfmt_genrand_open_open(&generator);
  const double r2 = dsfmt_genrand_open_open(&generator);
  const double r3 = dsfmt_genrand_open_open(&generator);
  EXPECT_EQ(first.component, Plate + static_cast<int>(r1 * 8));
  EXPECT_EQ(BlockFacingOf(first.flags), static_cast<int>(r2 * 6 + 1));
  EXPECT_EQ(BlockSpinOf(first.flags), static_cast<int>(r3 * 4));
}

}  // namespace
