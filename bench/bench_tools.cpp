// The block cursor in a dense ship and one placement click inside runs of airlock and door
// blocks and of a 2x2x2 box.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/block_cursor.h"
#include "control/placement_tools.h"
#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"

namespace {

// Each name is the first index of a run: airlocks take 2 to 6, doors 7 to 13 and the machine 14 to
// 21, so the loops in BuildBenchCatalogue must keep lengths 5, 7 and 8 or the runs overlap.
enum : uint16_t { BenchCube = 1, BenchAirlock = 2, BenchDoor = 7, BenchReactor = 14, BenchCount = 23 };

void BuildBenchCatalogue() {
  // The catalogue is global and every benchmark here calls this first, so only the first call in
  // the process builds it.
  if (Components) return;
  ErrorLogPath = "/tmp/bench_tools_errors.txt";
  InitErrorLog();
  Options.ShowReticle = 1;
  Materials = static_cast<Material*>(calloc(3, sizeof(Material)));
  MaterialCount = 2;
  Materials[1].opacity = 255;
  Materials[1].density = 50;
  // One entry more than BenchCount, so that index 23 itself is valid; entries that no define call
  // fills stay zeroed.
  Components = static_cast<Component*>(calloc(BenchCount + 1, sizeof(Component)));
  ComponentCount = BenchCount;
  // A negative baseLink leads from a part back to its head: the door part at index 10 gets -3, and
  // 10 - 3 is BenchDoor.
  auto define = [](int index, int typeId, const char* kind, int baseLink) {
    Components[index].typeId = static_cast<uint16_t>(typeId);
    strcpy(Components[index].kind, kind);
    Components[index].baseLink = static_cast<int8_t>(baseLink);
    Components[index].fillPercent = 100;
  };
  define(BenchCube, 2, "block", 0);
  for (int n = 0; n < 5; ++n) define(BenchAirlock + n, 20 + n, "airlock", -n);
  for (int n = 0; n < 7; ++n) define(BenchDoor + n, 40 + n, "door", -n);
  for (int n = 0; n < 8; ++n) define(BenchReactor + n, 350 + n, "machine", -n);
}

// Material 1 is the only one the catalogue fills in. The facing is fixed at +z; the family clicks
// replace it with FaceAuto in their selection.
Block MakeBenchBlock(uint16_t component) {
  Block block{};
  block.component = component;
  block.material = 1;
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, FacePlusZ);
  return block;
}

// Clears the ship without releasing anything, so a ship that already holds blocks must go through
// DestroyShip first.
void NewShip(Ship& ship) {
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
}

constexpr int Origin = 5000;

// Angles are in radians and reach the body only as sines and cosines. The fields are set after
// ResetPlayer so that the reset cannot overwrite them.
Player ViewFrom(float x, float y, float z, float pitch, float yaw) {
  Player player{};
  ResetPlayer(&player);
  player.target.stateFlags = 0;
  player.body.relX = x;
  player.body.relY = y;
  player.body.relZ = z;
  player.body.sinPitch = sinf(pitch);
  player.body.cosPitch = cosf(pitch);
  player.body.sinYaw = sinf(yaw);
  player.body.cosYaw = cosf(yaw);
  return player;
}

// A dense 64 x 64 x 64 block of cubes; the eye looks at it from 5 blocks away, slanted.
void BM_UpdateBlockTargetDense(benchmark::State& state) {
  BuildBenchCatalogue();
  static Ship ship;
  static bool built = false;
  // The library may call this function several times, for each argument and while it settles the
  // iteration count, so the 262,144 blocks are placed once and kept until the process ends.
  if (!built) {
    NewShip(ship);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j)
        for (int k = 0; k < 64; ++k)
          SetBlockRaw(MakeBenchBlock(BenchCube), static_cast<uint16_t>(Origin + i),
                      static_cast<uint16_t>(Origin + j), static_cast<uint16_t>(Origin + k), ship);
    built = true;
  }
  // Argument 0 looks at the cube and 1 turns about half a circle away. The cube's +z face lies at
  // Origin + 64, so the eye at Origin + 69.5 is 5.5 blocks in front of it.
  const bool miss = state.range(0) != 0;
  // Facing -z (yaw 0) toward the cube's +z face, or away from it (a full-length miss).
  Player player = ViewFrom(Origin + 32.3f, Origin + 31.7f, Origin + 69.5f, 0.3f, miss ? 3.14159f : 0.4f);
  for (auto _ : state) {
    int result = UpdateBlockTarget(&player.target, player, ship);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(miss ? "view ray misses (12 blocks)" : "view ray hits the cube's face");
}
BENCHMARK(BM_UpdateBlockTargetDense)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One click at the centre of a 7 x 7 x 7 run of family blocks (the centre removed first, not
// timed). The first click settles the run's looks; later clicks re-place only what changes.
void BM_FamilyClick(benchmark::State& state) {
  BuildBenchCatalogue();
  const uint16_t head = state.range(0) == 0 ? BenchAirlock : BenchDoor;
  Ship ship;
  NewShip(ship);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      for (int k = 0; k < 7; ++k)
        PlaceBlock(MakeBenchBlock(head), static_cast<uint16_t>(Origin + i), static_cast<uint16_t>(Origin + j),
                   static_cast<uint16_t>(Origin + k), ship);
  // The middle of cells 0 to 6 on each axis, so the clicked cell has three layers of the family on
  // every side.
  const uint16_t c = Origin + 3;
  Block selection = MakeBenchBlock(head);
  SetBlockFacing(&selection, FaceAuto);
  RemoveBlock(c, c, c, ship);
  // This untimed click uses the same arguments as the timed one, so the first measured iteration
  // starts from a settled run like the later ones. The final z, c + 4.5, is half a block beyond
  // the run's +z face at c + 4.
  PlaceSelectedBlock(selection, c, c, c, &ship, c, c, c + 1, c + 0.5f, c + 0.5f, c + 4.5f);
  for (auto _ : state) {
    state.PauseTiming();
    // The previous click filled the centre, so it is emptied again with the clock stopped.
    RemoveBlock(c, c, c, ship);
    state.ResumeTiming();
    int placed = PlaceSelectedBlock(selection, c, c, c, &ship, c, c, c + 1, c + 0.5f, c + 0.5f, c + 4.5f);
    benchmark::DoNotOptimize(placed);
  }
  state.SetLabel(head == BenchAirlock ? "airlock run" : "door run");
  DestroyShip(ship);
}
BENCHMARK(BM_FamilyClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first click into an unsettled run: every revisited block changes.
void BM_FamilyFirstClick(benchmark::State& state) {
  BuildBenchCatalogue();
  const uint16_t head = state.range(0) == 0 ? BenchAirlock : BenchDoor;
  const uint16_t c = Origin + 3;
  for (auto _ : state) {
    state.PauseTiming();
    // A click changes the blocks around it, so each iteration needs a new ship; reusing one would
    // measure the settled case of BM_FamilyClick instead.
    Ship ship;
    NewShip(ship);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j)
        for (int k = 0; k < 7; ++k)
          if (i != 3 || j != 3 || k != 3)
            PlaceBlock(MakeBenchBlock(head), static_cast<uint16_t>(Origin + i),
                       static_cast<uint16_t>(Origin + j), static_cast<uint16_t>(Origin + k), ship);
    Block selection = MakeBenchBlock(head);
    SetBlockFacing(&selection, FaceAuto);
    state.ResumeTiming();
    int placed = PlaceSelectedBlock(selection, c, c, c, &ship, c, c, c + 1, c + 0.5f, c + 0.5f, c + 4.5f);
    benchmark::DoNotOptimize(placed);
    state.PauseTiming();
    // Destroyed with the clock stopped, so that neither building nor freeing the run counts
    // towards the click.
    DestroyShip(ship);
    state.ResumeTiming();
  }
  state.SetLabel(head == BenchAirlock ? "airlock run, unsettled" : "door run, unsettled");
}
// The count is fixed because each iteration places 342 blocks off the clock; a count chosen from
// the timed part alone could make the whole run very long.
BENCHMARK(BM_FamilyFirstClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BoxClick(benchmark::State& state) {
  BuildBenchCatalogue();
  Ship ship;
  NewShip(ship);
  const uint16_t c = Origin;
  Block selection = MakeBenchBlock(BenchReactor);
  for (auto _ : state) {
    int placed = PlaceSelectedBlock(selection, c, c, c, &ship, c, c - 1, c, c + 0.5f, c + 3.5f, c + 0.5f);
    benchmark::DoNotOptimize(placed);
    state.PauseTiming();
    // Empties all eight cells from c to c + 1 on each axis, so the next click finds the same free
    // space as the first.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
          RemoveBlock(static_cast<uint16_t>(c + i), static_cast<uint16_t>(c + j), static_cast<uint16_t>(c + k), ship);
    state.ResumeTiming();
  }
  DestroyShip(ship);
}
BENCHMARK(BM_BoxClick)->Unit(benchmark::kMicrosecond);

}  // namespace
