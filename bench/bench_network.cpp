// Receive-path speed: a ship list of 10 ships of 100,000 blocks applied whole (and how long
// the swap holds WorldMutex), 1,000 block edits beside the Parse task's 33 ms frame, inflating
// a 10 MiB ship file packet beside zlib alone on the same bytes, and a busy server's 300 listed
// ships with their files: the time and peak memory to take them and the memory per held block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/machine.h"
#include "net/dispatcher.h"
#include "net/packets.h"
#include "net/server_budgets.h"
#include "ship/cell_table_pool.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

#include "bench_support.h"

namespace {

constexpr double ParseFrameSeconds = 0.033;

void BuildCatalogue() {
  static bool built = false;
  if (built) return;
  built = true;
  Materials = static_cast<Material*>(calloc(3, sizeof(Material)));
  MaterialCount = 2;
  Materials[1].id = 1;
  Materials[1].density = 100;
  Materials[1].opacity = 255;
  Components = static_cast<Component*>(calloc(3, sizeof(Component)));
  ComponentCount = 2;
  Component& c = Components[1];
  c.typeId = 2;
  c.fillPercent = 100;
  strcpy(c.kind, "block");
  c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
  for (ComponentVoxel& v : c.graphic->voxels) v.kind = 255;
}

Block Cube() {
  Block block{};
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, 1);
  block.material = 1;
  block.component = 1;
  return block;
}

void FillShip(Ship& ship, int blocks) {
  FillShipWith(ship, blocks, [](int) { return Cube(); });
}

void DestroyShipList() {
  for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
  free(ShipList.ships);
  ShipList.ships = nullptr;
  ShipList.count = 0;
}

// The ship list a client holds before it joins a server: one empty ship.
void StartWithOneEmptyShip() {
  DestroyShipList();
  ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
  InitShip(ShipList.ships[0], 0);
  AllocateMegaChunkTable(ShipList.ships[0]);
  ShipList.count = 1;
}

struct Workspace {
  Workspace() { StartWithOneEmptyShip(); }
  ~Workspace() { DestroyShipList(); }
  BenchFolder folder;  // made first, removed last
};

void BM_ApplyShipList(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  const int ships = 10, blocks = static_cast<int>(state.range(0));
  Ship ship;
  FillShip(ship, blocks);
  std::vector<uint8_t> packet{ShipListPacket};
  PutS32(&packet, ships);
  for (int i = 0; i < ships; ++i) {
    std::string name = "Ship" + std::to_string(i);
    WriteBinaryShipFile(ship, ("saves/" + name + ".hvb").c_str());
    WriteString(&packet, name.c_str());
  }
  for (int i = 0; i < ships; ++i) {
    for (int k = 0; k < 3; ++k) PutS64(&packet, 0);
    for (int k = 0; k < 3; ++k) PutS32(&packet, 0);
  }
  DestroyShip(ship);
  double total = 0, hold = 0;
  for (auto _ : state) {
    double t = Now();
    if (!HandlePacket(packet.data(), packet.size())) state.SkipWithError("ship list dropped");
    double took = Now() - t;
    total += took;
    hold += LastShipListWorldMutexSeconds.load();
    state.SetIterationTime(took);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["apply_ms"] = total / n * 1000;
  state.counters["world_mutex_us"] = hold / n * 1e6;
  state.counters["blocks"] = static_cast<double>(ships) * blocks;
}

void BM_BlockEdits(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  std::vector<std::vector<uint8_t>> places, removes;
  for (int i = 0; i < 1000; ++i) {
    uint16_t x = static_cast<uint16_t>(500 + i % 10), y = static_cast<uint16_t>(500 + i / 10 % 10),
             z = static_cast<uint16_t>(500 + i / 100);
    places.push_back(BuildPlaceBlockPacket(0, x, y, z, Cube()));
    removes.push_back(BuildRemoveBlockPacket(0, x, y, z));
  }
  double total = 0;
  for (auto _ : state) {
    double t = Now();
    for (const auto& p : places) HandlePacket(p.data(), p.size());
    double took = Now() - t;
    total += took;
    state.SetIterationTime(took);
    for (const auto& p : removes) HandlePacket(p.data(), p.size());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["edits_1000_ms"] = total / n * 1000;
  state.counters["of_parse_frame"] = total / n / ParseFrameSeconds;
}

void BM_InflateShipFile(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  const size_t size = 10u << 20;
  Ship ship;
  FillShip(ship, 100000);
  std::vector<uint8_t> image;
  BuildShipFileImage(ship, &image);
  DestroyShip(ship);
  std::vector<uint8_t> payload;
  WriteString(&payload, "Big");
  while (payload.size() < size) payload.insert(payload.end(), image.begin(), image.end());
  payload.resize(size);
  uLongf packedSize = compressBound(payload.size());
  std::vector<uint8_t> packet(1 + packedSize);
  packet[0] = ShipFilePacket + 128;
  compress(packet.data() + 1, &packedSize, payload.data(), payload.size());
  packet.resize(1 + packedSize);
  double inflate = 0, floor = 0, whole = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    double t0 = Now();
    if (!InflateCapped(packet.data() + 1, packet.size() - 1, MaxInflatedShipFileBytes, &out)) {
      state.SkipWithError("inflate failed");
    }
    double t1 = Now();
    std::vector<uint8_t> plain(size);
    uLongf plainSize = size;
    uncompress(plain.data(), &plainSize, packet.data() + 1, packet.size() - 1);
    double t2 = Now();
    HandlePacket(packet.data(), packet.size());  // inflate, check and write saves/Big.hvb
    double t3 = Now();
    inflate += t1 - t0;
    floor += t2 - t1;
    whole += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["inflate_ms"] = inflate / n * 1000;
  state.counters["zlib_alone_ms"] = floor / n * 1000;
  state.counters["inflate_over_zlib"] = inflate / floor;
  state.counters["packet_with_write_ms"] = whole / n * 1000;
}

// --- A busy server's 300 listed ships --------------------------------------------------------

// Each listed ship is a 20-block cube (8,000 blocks) set off the chunk grid, as a built ship
// lies: cells 105..124 on each axis touch 3 x 3 x 3 = 27 chunks of one super chunk.
constexpr int CubeSide = 20;
constexpr int CubeCorner = 105;
constexpr int CubeBlocks = CubeSide * CubeSide * CubeSide;
constexpr int ListedShips = 300;

// The packet with its payload zlib-compressed and the type raised by 128, as a server's common
// sender sends every payload of 101 bytes or more.
std::vector<uint8_t> CompressedPacket(const std::vector<uint8_t>& packet) {
  uLongf size = compressBound(packet.size() - 1);
  std::vector<uint8_t> out(1 + size);
  out[0] = static_cast<uint8_t>(packet[0] + 128);
  if (compress(out.data() + 1, &size, packet.data() + 1, packet.size() - 1) != Z_OK) return {};
  out.resize(1 + size);
  return out;
}

// The cube's ship file as the game writes it (the image, gzipped), or empty when it can't be
// built.
std::vector<uint8_t> CubeShipFile() {
  Ship ship;
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
  int placed = 0;
  for (int z = CubeCorner; z < CubeCorner + CubeSide; ++z)
    for (int y = CubeCorner; y < CubeCorner + CubeSide; ++y)
      for (int x = CubeCorner; x < CubeCorner + CubeSide; ++x) placed += SetBlockRaw(Cube(), x, y, z, ship);
  std::vector<uint8_t> image, file;
  bool built = placed == CubeBlocks && BuildShipFileImage(ship, &image) && GzipBytes(image.data(), image.size(), &file);
  DestroyShip(ship);
  if (!built) file.clear();
  return file;
}

// The present blocks of a ship, or -1 when one of them lies outside the cube.
int CubeBlocksHeld(const Ship& ship) {
  int held = 0;
  bool inside = true;
  ForEachPresentBlock(ship, [&](const Block&, const GraphicBlock*, CellIndices at) {
    uint16_t x, y, z;
    CellCoordinatesOf(at, &x, &y, &z);
    auto within = [](int c) { return c >= CubeCorner && c < CubeCorner + CubeSide; };
    inside = inside && within(x) && within(y) && within(z);
    ++held;
  });
  return inside ? held : -1;
}

// Standard output goes to /dev/null for its lifetime: the log copies its 300 "Loading Ship:"
// lines there, which would bury the benchmark's table. errors.txt still gets every line.
struct QuietStandardOutput {
  QuietStandardOutput() {
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStandardOutput() {
    fflush(stdout);
    if (saved < 0) return;
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  int saved;
};

// The server sends 300 ship files under 300 names, then a ship list naming them all; each
// run starts from a client holding one empty ship and nothing counted. Every listed ship must
// hold its whole cube or, refused by the store budget, nothing; since the ships are alike,
// the budget refuses only from some ship on, so ships held are the list's first ones.
// Memory: the rise of the peak resident size over the resident size before the run. The
// cell-table pool keeps up to 32 MiB of emptied slabs from the run before mapped and
// resident, and this run reuses them, so they count as memory it takes: bytes_per_block is
// (peak rise + those spare bytes) / blocks held, the same in the first run as in later ones.
void BM_ListedShipsWithFiles(benchmark::State& state) {
  BuildCatalogue();
  Workspace workspace;
  const std::vector<uint8_t> file = CubeShipFile();
  if (file.empty()) {
    state.SkipWithError("the cube's ship file could not be built");
    return;
  }
  std::vector<std::vector<uint8_t>> filePackets;
  std::vector<uint8_t> list{ShipListPacket};
  PutS32(&list, ListedShips);
  for (int i = 0; i < ListedShips; ++i) {
    std::string name = "Cube" + std::to_string(i);
    filePackets.push_back(CompressedPacket(BuildShipFilePacket(name.c_str(), file.data(), file.size())));
    WriteString(&list, name.c_str());
  }
  for (int i = 0; i < ListedShips; ++i) {
    PutS64(&list, int64_t{i} * 1000000);  // a ship every 100 blocks
    for (int k = 0; k < 2; ++k) PutS64(&list, 0);
    for (int k = 0; k < 3; ++k) PutS32(&list, 0);
  }
  const std::vector<uint8_t> listPacket = CompressedPacket(list);
  double filesSeconds = 0, listSeconds = 0, peakRise = 0, spare = 0, perBlock = 0, storePerBlock = 0;
  int shipsHeld = 0;
  for (auto _ : state) {
    StartWithOneEmptyShip();
    ResetServerBudgets();
    malloc_trim(0);  // the heap's freed pages back to the system, so the run starts at its floor
    const size_t mapped = CellTableMappedBytes(), inUse = CellTableBytesInUse();
    const size_t spareBefore = mapped > inUse ? mapped - inUse : 0;
    const size_t before = ProcessMemoryBytes("VmRSS:");
    if (before == 0 || !RestartPeakMemory()) {
      state.SkipWithError("the resident sizes of /proc/self can't be read or reset");
      break;
    }
    int taken = 0, listTaken = 0;
    double t0, t1, t2;
    {
      QuietStandardOutput quiet;
      t0 = Now();
      for (const auto& packet : filePackets) taken += HandlePacket(packet.data(), packet.size());
      t1 = Now();
      listTaken = HandlePacket(listPacket.data(), listPacket.size());
      t2 = Now();
    }
    const size_t peak = ProcessMemoryBytes("VmHWM:");
    state.SetIterationTime(t2 - t0);
    if (taken != ListedShips || !listTaken || ShipList.count != ListedShips) {
      state.SkipWithError("a ship file or the ship list was dropped");
      break;
    }
    int held = 0, refused = 0;
    size_t store = 0;
    for (int i = 0; i < ShipList.count; ++i) {
      const int blocks = CubeBlocksHeld(ShipList.ships[i]);
      if (blocks == CubeBlocks && refused == 0) ++held;
      else if (blocks == 0) ++refused;
      else break;
      store += MeasureShipStore(ShipList.ships[i]);
    }
    if (held + refused != ListedShips) {
      state.SkipWithError("a listed ship holds blocks other than its whole cube, or was refused before one that loaded");
      break;
    }
    if (held == 0 || ServerStoreBytes() != store) {
      state.SkipWithError("no ship loaded, or the counted store is not what the ships hold");
      break;
    }
    const double blocksHeld = static_cast<double>(held) * CubeBlocks;
    filesSeconds += t1 - t0;
    listSeconds += t2 - t1;
    peakRise += static_cast<double>(peak - before);
    spare += static_cast<double>(spareBefore);
    perBlock += static_cast<double>(peak - before + spareBefore) / blocksHeld;
    storePerBlock += static_cast<double>(store) / blocksHeld;
    shipsHeld = held;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files_s"] = filesSeconds / n;
  state.counters["list_s"] = listSeconds / n;
  state.counters["peak_rise_MiB"] = peakRise / n / (1 << 20);
  state.counters["spare_before_MiB"] = spare / n / (1 << 20);
  state.counters["ships_held"] = shipsHeld;
  state.counters["blocks_held"] = static_cast<double>(shipsHeld) * CubeBlocks;
  state.counters["bytes_per_block"] = perBlock / n;
  state.counters["store_bytes_per_block"] = storePerBlock / n;
}

}  // namespace

BENCHMARK(BM_ApplyShipList)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlockEdits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InflateShipFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListedShipsWithFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
