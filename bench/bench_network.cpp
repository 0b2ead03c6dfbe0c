// Receive-path speed: a ship list of 10 ships of 100,000 blocks applied whole (and how long
// the swap holds WorldMutex), 1,000 block edits beside the Parse task's 33 ms frame, and
// inflating a 10 MiB ship file packet beside zlib alone on the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "core/log.h"
#include "net/dispatcher.h"
#include "net/packets.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
  int placed = 0;
  for (int z = 100; placed < blocks; ++z)
    for (int y = 100; y < 200 && placed < blocks; ++y)
      for (int x = 100; x < 200 && placed < blocks; ++x, ++placed) {
        CellRef cell;
        EnsureCellLevels(ship, CellIndicesOf(x, y, z), &cell, nullptr);
        *cell.block = Cube();
      }
}

struct Workspace {
  Workspace() {
    char pattern[] = "/tmp/tesselcraft-bench-XXXXXX";
    path = mkdtemp(pattern);
    previous = getcwd(nullptr, 0);
    if (chdir(path.c_str()) != 0) abort();
    ErrorLogPath = "errors.txt";
    MakeDirectory("saves");
    ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
    InitShip(ShipList.ships[0], 0);
    AllocateMegaChunkTable(ShipList.ships[0]);
    ShipList.count = 1;
  }
  ~Workspace() {
    for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
    free(ShipList.ships);
    ShipList.ships = nullptr;
    ShipList.count = 0;
    if (chdir(previous) != 0) abort();
    free(previous);
    RemoveTree(path.c_str());
  }
  std::string path;
  char* previous;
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

}  // namespace

BENCHMARK(BM_ApplyShipList)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlockEdits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InflateShipFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
