// Placement latency in a filled ship with lights, asteroid generation and ship statistics.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/log.h"
#include "core/options.h"
#include "ship/asteroid.h"
#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "ship/stats.h"

namespace {

// Indices into Components. BenchRock is the first of five rock entries, 4 to 8, so BenchCount is
// one past the last defined index.
enum : uint16_t { BenchCube = 1, BenchLamp = 2, BenchCore = 3, BenchRock = 4, BenchCount = 9 };

void BuildBenchCatalogue() {
  // A non-null Components marks the catalogue as built, so each benchmark can call this first and
  // only one call does the work.
  if (Components) return;
  ErrorLogPath = "/tmp/bench_placement_errors.txt";
  InitErrorLog();
  Materials = static_cast<Material*>(calloc(7, sizeof(Material)));
  MaterialCount = 6;
  for (int i = 1; i < 6; ++i) {
    Materials[i].opacity = 255;
    Materials[i].density = 50;
  }
  // One entry more than the count, zeroed by calloc. Index 0 is never defined below.
  Components = static_cast<Component*>(calloc(BenchCount + 1, sizeof(Component)));
  ComponentCount = BenchCount;
  auto define = [](uint16_t index, uint16_t typeId) {
    Components[index].typeId = typeId;
    strcpy(Components[index].kind, "block");
    Components[index].fillPercent = 100;
  };
  define(BenchCube, 2);
  define(BenchLamp, 3);
  Components[BenchLamp].lightR = 255;
  Components[BenchLamp].lightG = 240;
  Components[BenchLamp].lightB = 200;
  define(BenchCore, 10);
  // Gives indices 4 to 8 the type ids 215 to 219, in step.
  for (int i = 0; i < 5; ++i) define(static_cast<uint16_t>(BenchRock + i), static_cast<uint16_t>(215 + i));
  RockComponentIndex = BenchRock;
}

Block MakeBenchBlock(uint16_t component) {
  Block block{};
  block.component = component;
  block.material = 1;
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, FacePlusY);
  return block;
}

// The ship must not own anything yet: memset overwrites its pointers without freeing them. It is
// needed because a caller may pass an uninitialised local.
void NewShip(Ship& ship) {
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
}

// CPU time of the calling thread alone, in microseconds: 2 s and 500,000 ns give 2,000,500. Time
// spent waiting, or work done on other threads, doesn't count.
double ThreadCpuMicros() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

constexpr int FilledOrigin = 5000;
constexpr int FilledSide = 64;

// True at 0, 8, ... 56 on each axis, so the 64-block cube holds 8 * 8 * 8 = 512 lights.
bool IsLightCell(int i, int j, int k) { return i % 8 == 0 && j % 8 == 0 && k % 8 == 0; }

// A filled 64 x 64 x 64 ship with a light every 8 blocks on each axis, derived data complete.
void FillShip(Ship& ship) {
  NewShip(ship);
  for (int i = 0; i < FilledSide; ++i)
    for (int j = 0; j < FilledSide; ++j)
      for (int k = 0; k < FilledSide; ++k)
        SetBlockRaw(MakeBenchBlock(IsLightCell(i, j, k) ? BenchLamp : BenchCube), FilledOrigin + i,
                    FilledOrigin + j, FilledOrigin + k, ship);
  // The whole-ship passes run once, after all the raw writes, so the timed placements start from a
  // finished ship.
  RecomputeOriginsAndGraphicBlocks(ship);
  RelightShip(ship);
  RecomputeAllVisibility(ship);
}

// Replaces plain blocks inside the filled ship (a light stays a light): the median and the
// 99th percentile of one PlaceBlock in microseconds go to the counters.
void PlaceInFilledShip(benchmark::State& state, bool experimental) {
  BuildBenchCatalogue();
  // Off before the fill, so the shared ship is lit the same way whichever of the two benchmarks
  // comes first. The variant under test is chosen only afterwards.
  Options.ExperimentalLight = 0;
  static Ship ship;
  static bool filled = false;
  if (!filled) {
    FillShip(ship);
    filled = true;
  }
  Options.ExperimentalLight = experimental ? 1 : 0;
  // A fixed seed, so each call picks the same sequence of cells.
  std::mt19937 random(5);
  std::vector<double> micros, cpuMicros;
  for (auto _ : state) {
    int i, j, k;
    do {
      // Gives 1 to 62, never 0 or 63, so the chosen cell lies inside the cube with a filled
      // neighbour on all six sides. A light cell such as (8, 16, 24) is drawn again.
      i = 1 + random() % (FilledSide - 2);
      j = 1 + random() % (FilledSide - 2);
      k = 1 + random() % (FilledSide - 2);
    } while (IsLightCell(i, j, k));
    // Read outside the wall-clock pair, so that the cost of this call stays out of the wall time.
    double cpuBegin = ThreadCpuMicros();
    auto begin = std::chrono::steady_clock::now();
    PlaceBlock(MakeBenchBlock(BenchCube), FilledOrigin + i, FilledOrigin + j, FilledOrigin + k, ship);
    auto end = std::chrono::steady_clock::now();
    cpuMicros.push_back(ThreadCpuMicros() - cpuBegin);
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
  }
  // Wall-clock figures, and the thread's own CPU time, which a loaded machine does not inflate.
  std::sort(micros.begin(), micros.end());
  std::sort(cpuMicros.begin(), cpuMicros.end());
  // With 2000 samples this is index 1980; with 100 it is index 99, the slowest sample.
  size_t p99 = std::min(micros.size() - 1, micros.size() * 99 / 100);
  // For an even count this takes the upper of the two middle samples: index 1000 of 2000.
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[p99];
  state.counters["cpu_median_us"] = cpuMicros[cpuMicros.size() / 2];
  state.counters["cpu_p99_us"] = cpuMicros[p99];
  Options.ExperimentalLight = 0;
}

void BM_PlaceBlockFilledShip(benchmark::State& state) { PlaceInFilledShip(state, false); }
void BM_PlaceBlockFilledShipExperimentalLight(benchmark::State& state) { PlaceInFilledShip(state, true); }
// Fixed counts set how many samples the percentiles rest on.
BENCHMARK(BM_PlaceBlockFilledShip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceBlockFilledShipExperimentalLight)->Iterations(100)->Unit(benchmark::kMicrosecond);

// The start-up asteroid (size 1), and a large one for scale.
void BM_GenerateAsteroid(benchmark::State& state) {
  BuildBenchCatalogue();
  uint16_t size = static_cast<uint16_t>(state.range(0));
  int64_t blocks = 0;
  for (auto _ : state) {
    // Making and destroying the ship stay untimed; each iteration generates into a new, empty
    // ship.
    state.PauseTiming();
    Ship ship;
    NewShip(ship);
    state.ResumeTiming();
    // The seed is always 11, so the iterations of one size ask for the same asteroid.
    Stats* stats = GenerateAsteroidSeeded(size, 0, 0, 0, &ship, 11);
    state.PauseTiming();
    // A null result is reported as 0 blocks.
    blocks = stats ? StatsBlockTotal(*stats) : 0;
    DestroyShip(ship);
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_GenerateAsteroid)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

// A new ship holding a 100 x 100 x 100 cube of one component.
void FillMillionCube(Ship& ship, uint16_t component) {
  // The cube covers cells 4950 to 5049 on each axis. Only raw writes are made here; a caller that
  // needs derived data must run the passes itself.
  NewShip(ship);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j)
      for (int k = 0; k < 100; ++k)
        SetBlockRaw(MakeBenchBlock(component), 4950 + i, 4950 + j, 4950 + k, ship);
}

// Statistics of a ship of one million blocks (a 100 x 100 x 100 cube).
void BM_ComputeShipStatsMillion(benchmark::State& state) {
  BuildBenchCatalogue();
  // Static, so repeated calls by the library reuse the million blocks and don't fill them again.
  static Ship ship;
  static bool filled = false;
  if (!filled) {
    FillMillionCube(ship, BenchCube);
    filled = true;
  }
  int64_t blocks = 0;
  for (auto _ : state) {
    Stats* stats = ComputeShipStats(ship);
    blocks = StatsBlockTotal(*stats);
    // The caller owns the returned statistics. Freeing them is part of the timed work.
    free(stats);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ComputeShipStatsMillion)->Unit(benchmark::kMillisecond);

// A million-block asteroid-sized ship: generation's own finishing passes over it.
void BM_AsteroidFinishingPassesMillion(benchmark::State& state) {
  BuildBenchCatalogue();
  // A separate ship from the statistics benchmark's, because this one is made of rock.
  static Ship ship;
  static bool filled = false;
  if (!filled) {
    FillMillionCube(ship, BenchRock);
    filled = true;
  }
  for (auto _ : state) {
    // The passes don't change which blocks are present, so the same ship serves each iteration.
    // After the first, they recompute data that is already there.
    RecomputeOriginsAndGraphicBlocks(ship);
    RecomputeAllVisibility(ship);
    Stats* stats = ComputeShipStats(ship);
    free(stats);
  }
}
BENCHMARK(BM_AsteroidFinishingPassesMillion)->Unit(benchmark::kMillisecond);

}  // namespace
