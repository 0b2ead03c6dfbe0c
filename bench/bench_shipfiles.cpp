// Ship file speed: SaveShip and LoadBinaryShipFile for ships of 100,000 and 1,000,000 blocks,
// each beside zlib alone deflating or inflating the same bytes in the same run, as ratios.
// Also the time a save holds WorldMutex (copying the blocks), the load's derived rebuild, and
// the same bytes applied as whole bytes and as bytes up to damage (each record judged first).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "ship/components.h"
#include "ship/placement.h"
#include "ship/lighting.h"
#include "ship/stats.h"
#include "ship/materials.h"
#include "ship/cell_table_pool.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

#include "bench_support.h"

namespace {

// A small catalogue: two materials, a cube, a variant and a lamp, with full pictures.
void BuildCatalogue() {
  static bool built = false;
  if (built) return;
  built = true;
  Materials = static_cast<Material*>(calloc(4, sizeof(Material)));
  MaterialCount = 3;
  for (int i = 1; i < 3; ++i) {
    Materials[i].id = i;
    Materials[i].density = 100;
    Materials[i].opacity = 255;
  }
  Components = static_cast<Component*>(calloc(5, sizeof(Component)));
  ComponentCount = 4;
  for (int i = 1; i < 4; ++i) {
    Component& c = Components[i];
    c.typeId = static_cast<uint16_t>(i);
    c.fillPercent = 100;
    strcpy(c.kind, "block");
    c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    for (ComponentVoxel& v : c.graphic->voxels) v.kind = 255;
  }
  Components[3].lightR = 200;  // the lamp
  Components[3].lightG = 180;
  Components[3].lightB = 160;
}

// A dense ship of `blocks` blocks in whole chunks, starting away from the border; one lamp in
// 10,000 blocks.
void FillShip(Ship& ship, int blocks) {
  FillShipWith(ship, blocks, [](int placed) {
    Block block{};
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, static_cast<uint8_t>(1 + placed % 6));
    SetBlockSpin(&block, static_cast<uint8_t>(placed % 4));
    block.material = static_cast<uint16_t>(1 + placed % 2);
    block.component = static_cast<uint16_t>(placed % 10000 == 5000 ? 3 : 1 + placed % 2);
    return block;
  });
}

using Workspace = BenchFolder;

// Heap bytes in use (small blocks and mapped ones), for the store's memory per cell.
// The heap in use plus the cell tables handed out (they come from mappings of their own).
double HeapBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd + CellTableBytesInUse());
}

double InflateFloor(const std::vector<uint8_t>& packed, size_t size) {
  std::vector<uint8_t> out(size);
  double start = Now();
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  inflateInit2(&stream, 15 + 16);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  benchmark::DoNotOptimize(out.data());
  return Now() - start;
}

void BM_SaveShip(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  Ship ship;
  FillShip(ship, static_cast<int>(state.range(0)));
  double save = 0, deflate = 0, hold = 0;
  for (auto _ : state) {
    double t0 = Now();
    std::vector<uint8_t> image;
    BuildShipFileImage(ship, &image);  // the bytes SaveShip writes
    double t1 = Now();
    std::vector<uint8_t> packed;
    GzipBytes(image.data(), image.size(), &packed);  // zlib alone on the same bytes
    double t2 = Now();
    if (!SaveShip(ship)) state.SkipWithError("save failed");
    double t3 = Now();
    hold += LastSaveWorldMutexSeconds.load();
    (void)t0;
    deflate += t2 - t1;
    save += t3 - t2;
    state.SetIterationTime(t3 - t2);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = save / n * 1000;
  state.counters["deflate_ms"] = deflate / n * 1000;
  state.counters["save_over_deflate"] = save / deflate;
  state.counters["world_mutex_ms"] = hold / n * 1000;
  DestroyShip(ship);
}

void BM_LoadShip(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  {
    Ship ship;
    FillShip(ship, static_cast<int>(state.range(0)));
    SaveShip(ship);
    DestroyShip(ship);
  }
  std::string raw;
  {
    FILE* f = fopen("saves/Default.hvb", "rb");
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) raw.append(buffer, got);
    fclose(f);
  }
  std::vector<uint8_t> packed(raw.begin(), raw.end());
  std::vector<uint8_t> image;
  ReadGzFile("saves/Default.hvb", MaxShipFileBytes, &image);
  double inflate = 0, blocks = 0, full = 0, tables = 0;
  double origins = 0, relight = 0, visibility = 0, statsTime = 0;
  double loadedBytes = 0, originBytes = 0, rebuiltBytes = 0, mappedBytes = 0;
  double applyWhole = 0, applyUpToDamage = 0;
  for (auto _ : state) {
    for (ShipFileExtent extent : {ShipBytesWhole, ShipBytesUpToDamage}) {
      Ship ship;
      memset(&ship, 0, sizeof ship);
      InitShip(ship, 0);
      AllocateMegaChunkTable(ship);
      double t0 = Now();
      ApplyShipFileBytes(ship, image.data(), image.size(), ShipReadBlocks, extent, "bench", nullptr);
      (extent == ShipBytesWhole ? applyWhole : applyUpToDamage) += Now() - t0;
      DestroyShip(ship);
    }
    inflate += InflateFloor(packed, image.size());
    {
      // The store's own floor: the chunk levels that hold the same blocks, allocated empty.
      Ship empty;
      memset(&empty, 0, sizeof empty);
      InitShip(empty, 0);
      AllocateMegaChunkTable(empty);
      double t0 = Now();
      ByteCursor cursor = MakeCursor(image.data(), image.size());
      cursor.position = 3 + image[1];
      while (CursorLeft(cursor) >= ChunkHeaderBytes) {
        CellIndices at{ReadU16(&cursor), ReadU16(&cursor), ReadU16(&cursor), 0};
        uint16_t count = ReadU16(&cursor);
        CellRef cell;
        EnsureCellLevels(empty, at, &cell, nullptr);
        cursor.position += count * BlockEntryBytes;
      }
      tables += Now() - t0;
      DestroyShip(empty);
    }
    double heap0 = HeapBytes();
    Ship ship;
    memset(&ship, 0, sizeof ship);
    InitShip(ship, 0);
    AllocateMegaChunkTable(ship);
    double t0 = Now();
    LoadBinaryShipFile(ship, "saves/Default.hvb", ShipReadBlocks, true);
    double t1 = Now();
    double heap1 = HeapBytes();
    // The steps of RebuildDerivedShipData, timed one by one.
    RecomputeOriginsAndGraphicBlocks(ship);
    double r1 = Now();
    double heap2 = HeapBytes();
    RelightShip(ship);
    double r2 = Now();
    RecomputeAllVisibility(ship);
    double r3 = Now();
    Stats* stats = ComputeShipStats(ship);
    if (stats) {
      free(ship.stats);
      ship.stats = stats;
    }
    double t2 = Now();
    double heap3 = HeapBytes();
    mappedBytes += static_cast<double>(CellTableMappedBytes());
    blocks += t1 - t0;
    full += t2 - t0;
    origins += r1 - t1;
    relight += r2 - r1;
    visibility += r3 - r2;
    statsTime += t2 - r3;
    loadedBytes += heap1 - heap0;
    originBytes += heap2 - heap0;
    rebuiltBytes += heap3 - heap0;
    state.SetIterationTime(t2 - t0);
    DestroyShip(ship);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["inflate_ms"] = inflate / n * 1000;
  state.counters["load_blocks_ms"] = blocks / n * 1000;
  state.counters["load_over_inflate"] = blocks / inflate;
  state.counters["empty_tables_ms"] = tables / n * 1000;
  state.counters["load_over_inflate_and_tables"] = blocks / (inflate + tables);
  state.counters["apply_whole_ms"] = applyWhole / n * 1000;
  state.counters["apply_up_to_damage_ms"] = applyUpToDamage / n * 1000;
  state.counters["up_to_damage_over_whole"] = applyUpToDamage / applyWhole;
  state.counters["with_rebuild_ms"] = full / n * 1000;
  state.counters["with_rebuild_over_inflate"] = full / inflate;
  state.counters["origins_ms"] = origins / n * 1000;
  state.counters["relight_ms"] = relight / n * 1000;
  state.counters["visibility_ms"] = visibility / n * 1000;
  state.counters["stats_ms"] = statsTime / n * 1000;
  // Heap bytes the ship holds per stored block: loaded, with its graphic blocks, rebuilt
  // (light lists included).
  const double cells = static_cast<double>(state.range(0));
  state.counters["bytes_per_cell_loaded"] = loadedBytes / n / cells;
  state.counters["bytes_per_cell_origins"] = originBytes / n / cells;
  state.counters["bytes_per_cell_rebuilt"] = rebuiltBytes / n / cells;
  // What the cell-table mappings held once rebuilt, partly filled slabs included.
  state.counters["table_mappings_per_cell"] = mappedBytes / n / cells;
}

}  // namespace

BENCHMARK(BM_SaveShip)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadShip)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
