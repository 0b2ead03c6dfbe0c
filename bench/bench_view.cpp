// What every frame asks of the voxel tree before it draws, on the main thread and without the
// world's lock: the near plane's fit (FitViewNearPlane) and the block cursor's update with its
// probe of the eye's own cell (UpdateBlockTarget). Each from three places: open space, an eye
// touching a wall and looking at it, and an eye inside a half block's empty half. Open space is
// the floor: the same code with no block near enough to test, so the ratio of the other two to
// it holds on a noisy machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/block_cursor.h"
#include "control/player.h"
#include "core/log.h"
#include "render/near_plane.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"

namespace {

enum : uint16_t { ViewCube = 1, ViewHalf = 2, ViewComponentCount = 3 };

constexpr float FieldOfView = 75.0f;
constexpr float Aspect = 1280.0f / 1024.0f;

void BuildViewCatalogue() {
  if (Components) return;
  ErrorLogPath = "/tmp/bench_view_errors.txt";
  InitErrorLog();
  Materials = static_cast<Material*>(calloc(2, sizeof(Material)));
  MaterialCount = 2;
  Materials[1].opacity = 255;
  Components = static_cast<Component*>(calloc(ViewComponentCount + 1, sizeof(Component)));
  ComponentCount = ViewComponentCount;
  for (uint16_t index : {ViewCube, ViewHalf}) {
    Components[index].typeId = static_cast<uint16_t>(index == ViewCube ? 2 : 215);
    strcpy(Components[index].kind, "block");
    Components[index].fillPercent = static_cast<uint8_t>(index == ViewCube ? 100 : 50);
    Components[index].graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    // Facing +y maps picture index j to the cell's height: the half block is solid below the
    // middle of its cell.
    for (int p = 0; p < ComponentGraphicSlots; ++p)
      if (index == ViewCube || ((p >> 4) & 15) < 8) Components[index].graphic->voxels[p].kind = 255;
  }
}

Block ViewBlock(uint16_t component) {
  Block block{};
  block.material = 1;
  block.component = component;
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, FacePlusY);
  return block;
}

// A 40 x 40 wall of cubes filling z 100..101, with a half block standing in front of it.
struct ViewShip {
  Ship ship;
  ViewShip() {
    BuildViewCatalogue();
    memset(&ship, 0, sizeof ship);
    InitShip(ship, 0);
    AllocateMegaChunkTable(ship);
    for (int x = 100; x < 140; ++x)
      for (int y = 100; y < 140; ++y) SetBlockRaw(ViewBlock(ViewCube), x, y, 100, ship);
    SetBlockRaw(ViewBlock(ViewHalf), 130, 130, 105, ship);
    RecomputeOriginsAndGraphicBlocks(ship);
  }
  ~ViewShip() { DestroyShip(ship); }
};

enum ViewPlace { OpenSpace, TouchingTheWall, InsideAHalfBlock };

// The body as the frame copies it: looking down -z at the wall (yaw 0), or from inside the
// half block's empty half down at its solid half (pitch -45).
Player ViewFrom(ViewPlace place) {
  Player player{};
  ResetPlayer(&player);
  PlayerBody& body = player.body;
  const float pitch = place == InsideAHalfBlock ? -45.0f : 0.0f;
  body.pitch = pitch;
  body.sinPitch = std::sin(pitch * 0.017453292f);
  body.cosPitch = std::cos(pitch * 0.017453292f);
  body.relX = place == InsideAHalfBlock ? 130.5f : 120.5f;
  body.relY = place == InsideAHalfBlock ? 130.75f : 120.5f;
  // The eye stops 1/32 + 1/64 block short of a face it flies into.
  body.relZ = place == OpenSpace ? 130.5f : place == TouchingTheWall ? 101.046875f : 105.5f;
  player.target.modeFlags = TargetSingle;
  return player;
}

void FitNearPlane(benchmark::State& state, ViewPlace place) {
  ViewShip view;
  const Player player = ViewFrom(place);
  float nearPlane = 0;
  for (auto _ : state) {
    nearPlane = FitViewNearPlane(player.body, view.ship, FieldOfView, Aspect);
    benchmark::DoNotOptimize(nearPlane);
  }
  state.counters["near_plane"] = nearPlane;
}

void UpdateCursor(benchmark::State& state, ViewPlace place) {
  ViewShip view;
  const Player player = ViewFrom(place);
  BlockTarget target = player.target;
  for (auto _ : state) {
    target.modeFlags = TargetSingle;
    benchmark::DoNotOptimize(UpdateBlockTarget(&target, player, view.ship));
  }
  state.counters["hit_z"] = target.hitZ;
}

void BM_FitNearPlaneInOpenSpace(benchmark::State& state) { FitNearPlane(state, OpenSpace); }
void BM_FitNearPlaneTouchingAWall(benchmark::State& state) { FitNearPlane(state, TouchingTheWall); }
void BM_FitNearPlaneInsideAHalfBlock(benchmark::State& state) { FitNearPlane(state, InsideAHalfBlock); }
void BM_CursorInOpenSpace(benchmark::State& state) { UpdateCursor(state, OpenSpace); }
void BM_CursorTouchingAWall(benchmark::State& state) { UpdateCursor(state, TouchingTheWall); }
void BM_CursorInsideAHalfBlock(benchmark::State& state) { UpdateCursor(state, InsideAHalfBlock); }

}  // namespace

BENCHMARK(BM_FitNearPlaneInOpenSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitNearPlaneTouchingAWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitNearPlaneInsideAHalfBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorInOpenSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorTouchingAWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorInsideAHalfBlock)->Unit(benchmark::kMicrosecond);
