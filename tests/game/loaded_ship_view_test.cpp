// A ship loaded at start-up is put where a fresh start puts the asteroid: centred on the view
// axis, its near side six blocks in front of the player.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/startup.h"
#include "ship/stats.h"

namespace {

TEST(LoadedShipView, TheNearSideLiesSixBlocksAheadOnTheViewAxis) {
  Ship ship{};
  Stats* stats = static_cast<Stats*>(calloc(1, sizeof(Stats)));
  stats->blockCount = 40;
  stats->minX = 5000;
  stats->maxX = 5009;  // ten wide: the centre is at 5005.0
  stats->minY = 200;
  stats->maxY = 202;   // three high: 201.5
  stats->minZ = 7000;
  stats->maxZ = 7003;  // near side (toward the player, who looks along -z) at 7004
  ship.stats = stats;
  PlayerBody body{};
  body.x = 123;
  body.y = -77;
  body.z = 9000000000LL;
  PlaceLoadedShipInView(ship, body);
  // Relative to the ship the player stands at the centre of x and y, six blocks past its side.
  EXPECT_EQ(body.x - ship.posX, 50050000);
  EXPECT_EQ(body.y - ship.posY, 2015000);
  EXPECT_EQ(body.z - ship.posZ, (7004 + 6) * 10000LL);
  free(stats);
}

TEST(LoadedShipView, AnEmptyShipKeepsItsPlace) {
  Ship ship{};
  Stats* stats = static_cast<Stats*>(calloc(1, sizeof(Stats)));
  ship.stats = stats;
  ship.posX = 11;
  PlayerBody body{};
  PlaceLoadedShipInView(ship, body);
  EXPECT_EQ(ship.posX, 11);
  free(stats);
}

}  // namespace
