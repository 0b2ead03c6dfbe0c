// The scene builder's whole build (BuildRenderFrame) at the default options on the start-up
// asteroid and on a filled 64 x 64 x 64 ship, beside a plain copy of the same number of instance
// bytes in the same run (the floor any build must pay to fill the arrays).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "render/frame.h"
#include "render/graphics.h"
#include "render/matrices.h"
#include "render/scene.h"
#include "ship/asteroid.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"

namespace {

constexpr int FilledSide = 64;
constexpr int FilledOrigin = 100;
constexpr uint16_t PlainCubeComponent = 2;  // the catalogue's default block
constexpr uint16_t SteelMaterial = 1;

bool CataloguesReady = false;
enum World { NoWorld, AsteroidWorld, FilledWorld };
World CurrentWorld = NoWorld;  // set-up runs once per world, not once per benchmark run

// The game's data is read from the source tree; the log goes to a scratch file.
bool LoadCatalogues() {
  if (CataloguesReady) return true;
  ErrorLogPath = "/tmp/tesselcraft-bench-scene-errors.txt";
  InitErrorLog();
  if (chdir(TESSELCRAFT_SOURCE_DIR) != 0) return false;
  SetDefaultOptions();
  InitMutex(&WorldMutex, MutexPlain);
  InitMutex(&RenderListMutex, MutexPlain);
  if (!InitMaterials() || !AllocateComponents() || !InitComponents()) return false;
  CataloguesReady = true;
  return true;
}

// The view the frame draw would give a player with these angles, in a 1024 x 768 window.
void PublishView(const Player& player) {
  ApplyWindowSize(1024, 768);
  float view[16], viewProjection[16];
  BuildViewRotation(view, player.body.pitch, player.body.yaw);
  MultiplyMatrices(ProjectionMatrix, view, viewProjection);
  PublishViewProjectionMatrix(viewProjection);
}

// A fresh default ship list, render list and player, as start-up makes them.
void ResetWorld() {
  CurrentWorld = NoWorld;
  if (ShipList.ships) {
    for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
    free(ShipList.ships);
    ShipList.ships = nullptr;
  }
  SetDefaultOptions();
  CreateDefaultShipList();
  FreeRenderList(&RenderList);
  InitRenderList(&RenderList);
  ResetPlayer(&LocalPlayer);
}

void ComputeRelativePosition(Player* player) {
  const Ship& ship = ShipList.ships[0];
  player->body.relX = static_cast<float>(player->body.x - ship.posX) / PositionUnitsPerBlock;
  player->body.relY = static_cast<float>(player->body.y - ship.posY) / PositionUnitsPerBlock;
  player->body.relZ = static_cast<float>(player->body.z - ship.posZ) / PositionUnitsPerBlock;
}

// Builds until every visible block has its mesh, then restores the default CachePerFrame.
void MeshEverythingVisible() {
  const uint16_t perFrame = Options.CachePerFrame;
  Options.CachePerFrame = 65535;
  BuildRenderFrame(&RenderList, LocalPlayer);
  Options.CachePerFrame = perFrame;
  BuildRenderFrame(&RenderList, LocalPlayer);
}

bool SetUpAsteroid() {
  if (CurrentWorld == AsteroidWorld) return true;
  if (!LoadCatalogues()) return false;
  ResetWorld();
  PlayerBody& body = LocalPlayer.body;
  if (!GenerateAsteroidSeeded(1, body.x, body.y, body.z - 60000, &ShipList.ships[0], 12345))
    return false;
  body.vx = 1;
  ComputeRelativePosition(&LocalPlayer);
  PublishView(LocalPlayer);
  MeshEverythingVisible();
  CurrentWorld = AsteroidWorld;
  return true;
}

bool SetUpFilledShip() {
  if (CurrentWorld == FilledWorld) return true;
  if (!LoadCatalogues()) return false;
  ResetWorld();
  Ship& ship = ShipList.ships[0];
  Block block{};
  block.material = SteelMaterial;
  block.component = PlainCubeComponent;
  block.temperature = WrittenTemperature;
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, FacePlusZ);
  for (int x = 0; x < FilledSide; ++x)
    for (int y = 0; y < FilledSide; ++y)
      for (int z = 0; z < FilledSide; ++z)
        SetBlockRaw(block, FilledOrigin + x, FilledOrigin + y, FilledOrigin + z, ship);
  RecomputeOriginsAndGraphicBlocks(ship);
  RecomputeAllVisibility(ship);
  // The player in front of the +z face, looking at its middle (-z).
  const float middle = FilledOrigin + FilledSide / 2.0f;
  LocalPlayer.body.relX = middle;
  LocalPlayer.body.relY = middle;
  LocalPlayer.body.relZ = FilledOrigin + FilledSide + 40.0f;
  LocalPlayer.body.pitch = 0;
  LocalPlayer.body.yaw = 0;
  PublishView(LocalPlayer);
  MeshEverythingVisible();
  CurrentWorld = FilledWorld;
  return true;
}

void ReportList(benchmark::State& state) {
  state.counters["instances"] = static_cast<double>(RenderList.frontLength / 4);
  state.counters["visible"] = static_cast<double>(RenderList.visibleCount);
  state.counters["bytes"] = static_cast<double>(RenderList.frontLength) * 5;
}

void RunBuilds(benchmark::State& state) {
  for (auto _ : state) {
    BuildRenderFrame(&RenderList, LocalPlayer);
    benchmark::DoNotOptimize(RenderList.frontPositions);
  }
  ReportList(state);
}

// The floor: copying as many position and colour bytes as the build wrote.
void RunCopy(benchmark::State& state) {
  const size_t floats = RenderList.frontLength;
  std::vector<float> sourcePositions(floats, 1.0f), targetPositions(floats);
  std::vector<uint8_t> sourceColours(floats, 1), targetColours(floats);
  for (auto _ : state) {
    memcpy(targetPositions.data(), sourcePositions.data(), floats * sizeof(float));
    memcpy(targetColours.data(), sourceColours.data(), floats);
    benchmark::DoNotOptimize(targetPositions.data());
    benchmark::DoNotOptimize(targetColours.data());
    benchmark::ClobberMemory();
  }
  ReportList(state);
}

// Runs body in the world setUp makes, or skips the benchmark with failure.
void InWorld(benchmark::State& state, bool (*setUp)(), const char* failure,
             void (*body)(benchmark::State&)) {
  if (!setUp()) {
    state.SkipWithError(failure);
    return;
  }
  body(state);
}

constexpr const char* NoAsteroid = "the asteroid could not be generated";
constexpr const char* NoCatalogues = "the catalogues could not be loaded";

void BM_BuildRenderFrame_Asteroid(benchmark::State& state) { InWorld(state, SetUpAsteroid, NoAsteroid, RunBuilds); }
void BM_CopyInstanceBytes_Asteroid(benchmark::State& state) { InWorld(state, SetUpAsteroid, NoAsteroid, RunCopy); }
void BM_BuildRenderFrame_Filled64(benchmark::State& state) { InWorld(state, SetUpFilledShip, NoCatalogues, RunBuilds); }
void BM_CopyInstanceBytes_Filled64(benchmark::State& state) { InWorld(state, SetUpFilledShip, NoCatalogues, RunCopy); }

BENCHMARK(BM_BuildRenderFrame_Asteroid)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyInstanceBytes_Asteroid)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildRenderFrame_Filled64)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyInstanceBytes_Filled64)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
