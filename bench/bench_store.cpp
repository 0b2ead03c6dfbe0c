// The voxel store's hot paths: random cell lookups on a ship of a million blocks (with a
// flat-array floor measured in the same run), and a whole-ship relight with 1,000 lamps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/ship.h"

namespace {

constexpr int CubeSide = 100;  // 100^3 = one million blocks
constexpr int CubeOrigin = 5000;
constexpr uint16_t BlockComponentIndex = 1;
constexpr uint16_t LampComponentIndex = 2;
constexpr int LookupCount = 10000000;

void BuildCatalogue() {
  if (Components) return;
  Components = static_cast<Component*>(calloc(4, sizeof(Component)));
  ComponentCount = 3;
  Components[1].typeId = 1;
  Components[2].typeId = 2;
  Components[2].lightR = 255;
  Components[2].lightG = 240;
  Components[2].lightB = 200;
  Materials = static_cast<Material*>(calloc(3, sizeof(Material)));
  MaterialCount = 2;
  Materials[1].id = 1;
  Materials[1].opacity = 255;
}

void PutBlock(Ship& ship, int x, int y, int z, uint16_t component) {
  CellRef cell;
  CellIndices at = CellIndicesOf(x, y, z);
  if (!EnsureCellLevels(ship, at, &cell, nullptr)) abort();
  Block block{};
  block.material = 1;
  block.component = component;
  block.temperature = WrittenTemperature;
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, FacePlusY);
  *cell.block = block;
}

// A solid cube of a million blocks; every tenth cell on each axis is a lamp (1,000 lamps).
Ship& CubeShip() {
  static Ship ship;
  static bool built = false;
  if (built) return ship;
  BuildCatalogue();
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
  for (int x = 0; x < CubeSide; ++x)
    for (int y = 0; y < CubeSide; ++y)
      for (int z = 0; z < CubeSide; ++z) {
        bool lamp = x % 10 == 5 && y % 10 == 5 && z % 10 == 5;
        PutBlock(ship, CubeOrigin + x, CubeOrigin + y, CubeOrigin + z,
                 lamp ? LampComponentIndex : BlockComponentIndex);
      }
  RecomputeOriginsAndGraphicBlocks(ship);
  built = true;
  return ship;
}

struct Coordinates {
  uint16_t x, y, z;
};

// Random cells of the cube (a fixed xorshift sequence, so every run looks up the same cells).
const std::vector<Coordinates>& RandomCells() {
  static std::vector<Coordinates> cells;
  if (!cells.empty()) return cells;
  cells.resize(LookupCount);
  uint32_t state = 2463534242u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (Coordinates& c : cells) {
    c.x = static_cast<uint16_t>(CubeOrigin + next() % CubeSide);
    c.y = static_cast<uint16_t>(CubeOrigin + next() % CubeSide);
    c.z = static_cast<uint16_t>(CubeOrigin + next() % CubeSide);
  }
  return cells;
}

// Times found += lookup(cell) over the random cells; ns_per_lookup is over all iterations.
template <class Lookup>
void TimeRandomLookups(benchmark::State& state, Lookup lookup) {
  const std::vector<Coordinates>& cells = RandomCells();
  double seconds = 0;
  int64_t lookups = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    uint32_t found = 0;
    for (const Coordinates& c : cells) found += lookup(c);
    benchmark::DoNotOptimize(found);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lookups += static_cast<int64_t>(cells.size());
    if (found != cells.size()) state.SkipWithError("a lookup missed the cube");
  }
  state.counters["ns_per_lookup"] = seconds * 1e9 / static_cast<double>(lookups);
}

void BM_GetBlockRandom(benchmark::State& state) {
  const Ship& ship = CubeShip();
  Block out{};
  TimeRandomLookups(state, [&](const Coordinates& c) {
    return GetBlock(&out, c.x, c.y, c.z, ship) == BlockFound;
  });
  benchmark::DoNotOptimize(out);
}
BENCHMARK(BM_GetBlockRandom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GetBlockSilentRandom(benchmark::State& state) {
  const Ship& ship = CubeShip();
  Block out{};
  TimeRandomLookups(state, [&](const Coordinates& c) {
    return GetBlockSilent(&out, c.x, c.y, c.z, ship) == BlockFound;
  });
}
BENCHMARK(BM_GetBlockSilentRandom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor: the same random cells read from one flat array of a million blocks.
void BM_FlatArrayFloor(benchmark::State& state) {
  std::vector<Block> flat(static_cast<size_t>(CubeSide) * CubeSide * CubeSide);
  for (Block& b : flat) SetBlockState(&b, Intact);
  TimeRandomLookups(state, [&flat](const Coordinates& c) {
    size_t index = (static_cast<size_t>(c.z - CubeOrigin) * CubeSide + (c.y - CubeOrigin)) * CubeSide +
                   (c.x - CubeOrigin);
    return IsPresent(flat[index]);
  });
}
BENCHMARK(BM_FlatArrayFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A whole-ship relight of the cube with its 1,000 lamps, from cleared lists.
void BM_RelightShip1000Lamps(benchmark::State& state) {
  Ship& ship = CubeShip();
  for (auto _ : state) {
    state.PauseTiming();
    ClearAllLights(ship);
    state.ResumeTiming();
    RelightShip(ship);
  }
}
BENCHMARK(BM_RelightShip1000Lamps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same lamps in a hollow hull: a 100-cell cube's six walls, two cells thick.
void BM_RelightHull1000Lamps(benchmark::State& state) {
  static Ship hull;
  static bool built = false;
  if (!built) {
    BuildCatalogue();
    memset(&hull, 0, sizeof hull);
    InitShip(hull, 1);
    AllocateMegaChunkTable(hull);
    int lamps = 0;
    for (int x = 0; x < CubeSide; ++x)
      for (int y = 0; y < CubeSide; ++y)
        for (int z = 0; z < CubeSide; ++z) {
          bool wall = x < 2 || y < 2 || z < 2 || x >= CubeSide - 2 || y >= CubeSide - 2 || z >= CubeSide - 2;
          if (!wall) continue;
          bool lamp = (x == 1 || x == CubeSide - 2) && y % 5 == 0 && z % 4 == 0 && lamps < 1000;
          if (lamp) ++lamps;
          PutBlock(hull, CubeOrigin + x, CubeOrigin + y, CubeOrigin + z,
                   lamp ? LampComponentIndex : BlockComponentIndex);
        }
    RecomputeOriginsAndGraphicBlocks(hull);
    built = true;
    state.counters["lamps"] = lamps;
  }
  for (auto _ : state) {
    state.PauseTiming();
    ClearAllLights(hull);
    state.ResumeTiming();
    RelightShip(hull);
  }
}
BENCHMARK(BM_RelightHull1000Lamps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
