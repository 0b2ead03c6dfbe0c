// Random placements and removals, near the grid's edges too, must leave the activity counters
// equal to a recount and every light list equal to what a full relight gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "placement_fixture.h"
#include "ship/counters.h"
#include "ship/lighting.h"
#include "ship/placement.h"

namespace {

using Position = std::tuple<int, int, int>;
using LightKey = std::tuple<int, int, int, int, int, int, int>;
using LightLists = std::map<Position, std::vector<LightKey>>;

LightLists SnapshotLights(const Ship& ship, const std::vector<Position>& cells) {
  LightLists lists;
  for (const Position& p : cells) {
    CellRef cell;
    if (FindCellSilent(ship, std::get<0>(p), std::get<1>(p), std::get<2>(p), &cell) != BlockFound) continue;
    std::vector<LightKey>& list = lists[p];
    for (int i = 0; i < LightCountOf(*cell.graphic); ++i) {
      const LightEntry& e = cell.graphic->lights[i];
      list.emplace_back(e.dx, e.dy, e.dz, e.r, e.g, e.b, e.occluders);
    }
    std::sort(list.begin(), list.end());
  }
  return lists;
}

struct Region {
  int low[3];
  int span;
};

}  // namespace

// Parameters: the seed, and whether experimental (occluded) light is on.
class PlacementPropertyTest : public PlacementTest,
                              public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(PlacementPropertyTest, EditsKeepCountersAndLightsTrue) {
  std::mt19937 random(std::get<0>(GetParam()));
  Options.ExperimentalLight = std::get<1>(GetParam());
  const Region regions[] = {
      {{0, 0, 0}, 20},            // the low corner: border layer, clipped light boxes
      {{9982, 9982, 9982}, 18},   // the high corner
      {{4990, 995, 8995}, 20},    // across chunk, super chunk and mega chunk borders
  };
  const uint16_t components[] = {Cube, Panel, Spinner, Removable, FirstFrame, Frame, Window, Lamp};
  std::vector<Position> touched;
  std::set<Position> lamps;
  // Experimental light re-casts every nearby source per edit: fewer edits keep the run short.
  const int steps = Options.ExperimentalLight ? 500 : 1500;
  for (int step = 0; step < steps; ++step) {
    const Region& region = regions[random() % 3];
    Position p{region.low[0] + int(random() % region.span), region.low[1] + int(random() % region.span),
               region.low[2] + int(random() % region.span)};
    auto [x, y, z] = p;
    touched.push_back(p);
    if (random() % 3 == 0) {
      int removed = RemoveBlock(x, y, z, ship_);
      if (removed) lamps.erase(p);
      continue;
    }
    uint16_t component = components[random() % 8];
    // Few enough lamps that no cell is reached by more than twelve.
    if (component == Lamp && lamps.size() >= 6 && !lamps.count(p)) component = Cube;
    uint8_t state = random() % 4 == 0 ? Damaged : Intact;
    uint16_t material = random() % 3 == 0 ? Glass : Steel;
    ASSERT_EQ(1, PlaceBlock(MakeBlock(component, material, state), x, y, z, ship_));
    if (component == Lamp) lamps.insert(p);
    else lamps.erase(p);
  }
  EXPECT_EQ(0, CountCounterMismatches(ship_));
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  LightLists kept = SnapshotLights(ship_, touched);
  ClearAllLights(ship_);
  RelightShip(ship_);
  LightLists relit = SnapshotLights(ship_, touched);
  EXPECT_EQ(relit, kept);
  size_t entries = 0;
  for (const auto& [cell, list] : kept) entries += list.size();
  EXPECT_GT(entries, 100u);
  EXPECT_EQ(std::string::npos, Log().find("already at zero"));
  // Removing everything brings every count back to zero.
  for (const Position& p : touched) RemoveBlock(std::get<0>(p), std::get<1>(p), std::get<2>(p), ship_);
  for (ActivityKind kind : AllActivityKinds) EXPECT_EQ(0, ActivityCount(ship_.counters, kind));
  EXPECT_EQ(0, CountCounterMismatches(ship_));
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlacementPropertyTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Bool()));
