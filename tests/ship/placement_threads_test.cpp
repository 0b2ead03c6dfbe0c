// Two threads edit one ship while a third reads it without WorldMutex, as the block cursor
// does; debris markers are appended while another thread ages the array. Run under
// ThreadSanitizer to catch unsynchronised accesses.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "placement_fixture.h"
#include "ship/counters.h"
#include "ship/debris.h"
#include "ship/placement.h"

TEST_F(PlacementTest, TwoPlacersAndALocklessReaderShareAShip) {
  constexpr int Edits = 1500;
  std::atomic<bool> done{false};
  auto placer = [&](uint32_t seed) {
    std::mt19937 random(seed);
    const uint16_t components[] = {Cube, Panel, Spinner, Removable, Lamp};
    for (int i = 0; i < Edits; ++i) {
      uint16_t x = 4990 + random() % 24, y = 4990 + random() % 24, z = 4990 + random() % 24;
      if (random() % 3 == 0) {
        RemoveBlock(x, y, z, ship_);
      } else {
        uint16_t component = components[random() % 5];
        if (component == Lamp && random() % 8) component = Cube;
        PlaceBlock(MakeBlock(component), x, y, z, ship_);
      }
    }
  };
  auto reader = [&] {
    std::mt19937 random(99);
    uint64_t seen = 0;
    while (!done.load()) {
      int x = 4988 + random() % 28, y = 4988 + random() % 28, z = 4988 + random() % 28;
      Block block{};
      if (GetBlockSilent(&block, x, y, z, ship_) == BlockFound) ++seen;
      seen += IsBlockPresentSilent(x, y, z, ship_);
    }
    return seen;
  };
  std::thread first(placer, 1u), second(placer, 2u);
  std::thread third([&] { reader(); });
  first.join();
  second.join();
  done = true;
  third.join();
  // The edits were serialised: every level's counters still agree with a recount of the
  // blocks, and some blocks are still registered for temperature updates.
  EXPECT_EQ(0, CountCounterMismatches(ship_));
  int temp = 0;
  for (int x = 4990; x < 5014; ++x)
    for (int y = 4990; y < 5014; ++y)
      for (int z = 4990; z < 5014; ++z) {
        CellRef cell;
        if (FindCellSilent(ship_, x, y, z, &cell) == BlockFound && (cell.block->flags & TempUnStable)) ++temp;
      }
  EXPECT_GT(temp, 0);
  EXPECT_EQ(std::string::npos, Log().find("already at zero"));
}

TEST_F(PlacementTest, MarkersAreAppendedWhileTheArrayAges) {
  ASSERT_EQ(1, InitDebrisParticles());
  std::atomic<bool> done{false};
  std::thread marker([&] {
    for (int i = 0; i < 20000; ++i) AddWhiteParticle(1, 2, 3);
    done = true;
  });
  std::thread burst([&] {
    for (int i = 0; i < 50; ++i) SpawnDebrisParticles(5, 5, 5, 100, 2, 0.5f, 4, 4, 4, Steel, 16);
  });
  while (!done.load()) AgeDebrisParticles();
  marker.join();
  burst.join();
  LockDebrisParticles();
  EXPECT_LE(DebrisParticles.count + DebrisCapacityMargin, DebrisParticles.capacity);
  UnlockDebrisParticles();
  FreeDebrisParticles();
}
