// Meshing one frame's worth of blocks: CachePerFrame (75) blocks of a full 16 x 16 x 16
// component, each lit by 12 lights, with the flashlight on. The goal is under 5 ms per frame
// (one iteration is one frame's meshing).
// The floor is allocating, clearing and freeing the same point lists without meshing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "render/mesher.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"

namespace {

constexpr int BlocksPerFrame = 75;  // the CachePerFrame default

struct MeshScene {
  Ship ship{};
  GraphicBlock* graphics[BlocksPerFrame] = {};
  Block blocks[BlocksPerFrame] = {};
  uint16_t cells[BlocksPerFrame][3] = {};
};

void BuildCatalogue() {
  if (Components) return;  // shared by every benchmark of the run
  Materials = static_cast<Material*>(calloc(3, sizeof(Material)));
  MaterialCount = 2;
  Materials[1].id = 1;
  Materials[1].red = 180;
  Materials[1].green = 170;
  Materials[1].blue = 160;
  Materials[1].opacity = 255;
  Components = static_cast<Component*>(calloc(3, sizeof(Component)));
  ComponentCount = 2;
  Component& cube = Components[1];
  cube.typeId = 1;
  cube.frameDuration = 255;
  cube.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  cube.visibleVoxels = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  for (int slot = 0; slot < ComponentGraphicSlots; ++slot) {
    ComponentVoxel& voxel = cube.graphic->voxels[slot];
    voxel.kind = (slot % 7 == 0) ? 254 : 255;  // some material-coloured slots
    voxel.red = static_cast<uint8_t>(slot * 13);
    voxel.green = static_cast<uint8_t>(slot * 7);
    voxel.blue = static_cast<uint8_t>(slot * 3);
  }
  BuildVisibleVoxelList(cube.graphic, cube.visibleVoxels, &cube.visibleOpaque, &cube.visibleTranslucent);
}

// Blocks two cells apart, so that every face of every block is exposed (the costliest case),
// or packed into a 5 x 5 x 3 box, as a hull would be.
void BuildScene(MeshScene* scene, bool packed) {
  InitShip(scene->ship, 0);
  AllocateMegaChunkTable(scene->ship);
  for (int b = 0; b < BlocksPerFrame; ++b) {
    int x, y, z;
    if (packed) {
      x = 100 + b % 5;
      y = 100 + (b / 5) % 5;
      z = 100 + b / 25;
    } else {
      x = 100 + 2 * (b % 5);
      y = 100 + 2 * ((b / 5) % 5);
      z = 100 + 2 * (b / 25);
    }
    CellRef cell;
    EnsureCellLevels(scene->ship, CellIndicesOf(x, y, z), &cell, nullptr);
    Block block{};
    block.component = 1;
    block.material = 1;
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, static_cast<uint8_t>(1 + b % 6));
    SetBlockSpin(&block, static_cast<uint8_t>(b % 4));
    *cell.block = block;
    GraphicBlock* graphic = cell.graphic;
    graphic->x = static_cast<uint16_t>(x);
    graphic->y = static_cast<uint16_t>(y);
    graphic->z = static_cast<uint16_t>(z);
    graphic->lights = static_cast<LightEntry*>(calloc(MaxLightsPerCell, sizeof(LightEntry)));
    graphic->lightCount = MaxLightsPerCell;
    for (int l = 0; l < MaxLightsPerCell; ++l) {
      graphic->lights[l] = LightEntry{static_cast<int8_t>(l % 5 - 2), static_cast<int8_t>(l % 7 - 3),
                                      static_cast<int8_t>(l % 3 - 1), 40, 35, 30, 0};
    }
    scene->blocks[b] = block;
    scene->graphics[b] = graphic;
    scene->cells[b][0] = static_cast<uint16_t>(x);
    scene->cells[b][1] = static_cast<uint16_t>(y);
    scene->cells[b][2] = static_cast<uint16_t>(z);
  }
}

void MeshFrame(benchmark::State& state, bool packed) {
  BuildCatalogue();
  Options.Flashlight = 1;
  MeshScene scene;
  BuildScene(&scene, packed);
  const MeshViewpoint viewer{104.0f, 104.0f, 102.0f};
  int64_t points = 0;
  for (auto _ : state) {
    for (int b = 0; b < BlocksPerFrame; ++b) {
      scene.graphics[b]->flags |= GraphicMeshDirty;
      BuildGraphicBlockMesh(scene.blocks[b], &scene.ship, scene.cells[b][0], scene.cells[b][1],
                            scene.cells[b][2], viewer, scene.graphics[b], nullptr);
    }
    points = 0;
    for (int b = 0; b < BlocksPerFrame; ++b) points += GraphicDetailOf(scene.graphics[b])->opaqueCount;
    benchmark::DoNotOptimize(points);
  }
  state.counters["points_per_frame"] = static_cast<double>(points);
  DestroyShip(scene.ship);
}

void BM_MeshFrameIsolatedBlocks(benchmark::State& state) { MeshFrame(state, false); }
void BM_MeshFramePackedBlocks(benchmark::State& state) { MeshFrame(state, true); }

// The floor: the same eight arrays per block allocated, touched and freed, and the scratch
// maps cleared, without any meshing.
void BM_ListAllocationFloor(benchmark::State& state) {
  const size_t pointBytes[4] = {4096 * 6, 4096 * 6, 512 * 6, 64 * 6};
  const size_t colourBytes[4] = {4096 * 4, 4096 * 4, 512 * 4, 64 * 4};
  for (auto _ : state) {
    for (int b = 0; b < BlocksPerFrame; ++b) {
      void* lists[8];
      for (int l = 0; l < 4; ++l) {
        lists[2 * l] = malloc(pointBytes[l]);
        lists[2 * l + 1] = malloc(colourBytes[l]);
        static_cast<uint8_t*>(lists[2 * l])[0] = 1;
        static_cast<uint8_t*>(lists[2 * l + 1])[0] = 1;
      }
      int16_t maps[2][ComponentGraphicSlots];
      memset(maps, 0, sizeof maps);
      benchmark::DoNotOptimize(maps);
      for (void* list : lists) free(list);
    }
  }
}

}  // namespace

BENCHMARK(BM_MeshFrameIsolatedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshFramePackedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAllocationFloor)->Unit(benchmark::kMillisecond);
