// Random clicks of every tool near the grid's corners: no partial box, no placement attempt
// outside the grid, and activity counters equal to a recount.
#include <gtest/gtest.h>

#include <random>

#include "control/placement_tools.h"
#include "ship/counters.h"
#include "ship/placement.h"
#include "support/counter_recount.h"
#include "tools_fixture.h"

namespace {

using ToolsProperty = ToolsTest;

// Fires 300 seeded random clicks into each of two opposite grid corners, on one ship that is never
// emptied between them. After each click the change in block count must match the result
// PlaceSelectedBlock returned. The activity counters are recounted after each corner, and the log
// is searched once at the end.
TEST_F(ToolsProperty, RandomClicksNearTheEdgesKeepBoxesWholeAndCountersTrue) {
  const uint16_t tools[] = {Cube,       Hollow,     Lamp,        AirlockHead, DoorHead, BedHead,
                            ReactorHead, LockerHead, ScrapHead,  PipeHead,    ConduitHead, PlateHead};
  std::mt19937 random(1234);
  // A lambda without captures converts to the plain function pointer, so its counter is static.
  // Dividing by 3 repeats each second: 1666 once, then 1667 three times.
  time_t (*clock)() = [] {
    static time_t second = 5000;
    return second++ / 3;
  };
  PlacementClock = clock;
  for (int corner = 0; corner < 2; ++corner) {
    for (int click = 0; click < 300; ++click) {
      // Offsets 0 to 3 keep clicks within a 4x4x4 corner, where boxes can reach past the edge and
      // cells soon fill up.
      auto coordinate = [&] {
        int offset = static_cast<int>(random() % 4);
        return corner == 0 ? offset : GridMax - offset;
      };
      const uint16_t x = static_cast<uint16_t>(coordinate()), y = static_cast<uint16_t>(coordinate()),
                     z = static_cast<uint16_t>(coordinate());
      Block selection = MakeBlock(tools[random() % std::size(tools)],
                                  random() % 3 == 0 ? static_cast<uint8_t>(1 + random() % 6) : uint8_t{FaceAuto});
      const int before = CountBlocks();
      // Must be read before the click, which may fill the cell.
      const bool wasEmpty = At(x, y, z).component == 0;
      const int placed = PlaceSelectedBlock(selection, x, y, z, &ship_, static_cast<int16_t>(x),
                                            static_cast<int16_t>(y + 1), static_cast<int16_t>(z),
                                            x + 0.5f, y + 2.5f, z + 0.5f);
      const int added = CountBlocks() - before;
      int boxCells = 1;
      if (selection.component == ReactorHead) boxCells = 8;
      if (selection.component == LockerHead || selection.component == BedHead) boxCells = 2;
      if (placed) {
        ASSERT_TRUE(wasEmpty);
        ASSERT_EQ(added, boxCells) << "click " << click;
      } else {
        // A refused box must leave no cells behind, not even one.
        ASSERT_EQ(added, 0) << "click " << click;
      }
      // Frees some cells so later clicks still find room.
      if (random() % 5 == 0) RemoveBlock(x, y, z, ship_);
    }
    EXPECT_EQ(CountCounterMismatches(ship_), 0);
  }
  EXPECT_EQ(Log().find("place attempt outside"), std::string::npos);
}

}  // namespace
