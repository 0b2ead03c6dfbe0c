// Per-cell light lists: add, remove, cast, strip, gather, clear and relight.
#include "ship/lighting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/rays.h"
#include "ship/ship.h"

// --- Range ---------------------------------------------------------------------------------

constexpr int BoxSpan = LightReachBelow + LightReachAbove + 1;  // 32 cells per axis

static bool RangeByFormula(int dx, int dy, int dz) {
  return FastSqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)) < 16.0f;
}

// The range test of every offset in the box, computed once.
struct LightRangeTable {
  bool inRange[BoxSpan][BoxSpan][BoxSpan];
  LightRangeTable() {
    for (int a = 0; a < BoxSpan; ++a)
      for (int b = 0; b < BoxSpan; ++b)
        for (int c = 0; c < BoxSpan; ++c)
          inRange[a][b][c] = RangeByFormula(a - LightReachAbove, b - LightReachAbove, c - LightReachAbove);
  }
};

static const LightRangeTable& RangeTable() {
  static const LightRangeTable table;
  return table;
}

// dx = source - cell lies in -15..16 for a cell of the box.
static bool InBoxOffset(int d) { return d >= -LightReachAbove && d <= LightReachBelow; }

bool IsInLightRange(int dx, int dy, int dz) {
  if (!InBoxOffset(dx) || !InBoxOffset(dy) || !InBoxOffset(dz)) return false;
  return RangeTable().inRange[dx + LightReachAbove][dy + LightReachAbove][dz + LightReachAbove];
}

bool ComponentEmitsLight(uint16_t component) {
  const Component* record = ComponentOf(component);
  return record && (record->lightR || record->lightG || record->lightB);
}

LightEntry ComponentLight(uint16_t component) {
  LightEntry entry{};
  if (const Component* record = ComponentOf(component)) {
    entry.r = record->lightR;
    entry.g = record->lightG;
    entry.b = record->lightB;
  }
  return entry;
}

// --- One cell's list -----------------------------------------------------------------------

// Truncated FastSqrt distance of every squared offset a list can hold, computed once.
struct LightDistanceTable {
  static constexpr int MaxSquare = 3 * 128 * 128;
  uint8_t distance[MaxSquare + 1];
  LightDistanceTable() {
    for (int square = 0; square <= MaxSquare; ++square)
      distance[square] = static_cast<uint8_t>(FastSqrt(static_cast<float>(square)));
  }
};

static int TruncatedDistance(const LightEntry& e) {
  static const LightDistanceTable table;
  return table.distance[e.dx * e.dx + e.dy * e.dy + e.dz * e.dz];
}

// A new or short list gets room for the full twelve entries at once: growing lists one entry
// at a time made a whole-ship relight spend most of its time in realloc. The room a list has
// is asked of the allocator, so lists allocated elsewhere (loaders) are grown just as safely.
static int ListRoomFor(int) { return MaxLightsPerCell; }
static bool ListHasRoom(const LightEntry* list, int count) {
  return malloc_usable_size(const_cast<LightEntry*>(list)) >= count * sizeof(LightEntry);
}

static void MarkDirtyIfMeshed(GraphicBlock& g) {
  if (HasMesh(g)) g.flags |= GraphicMeshDirty;
}

// 5 added, 0 when the list could not grow (the old list is kept as it was).
static uint8_t AddLightToGraphic(GraphicBlock& g, const LightEntry& entry) {
  if (!g.lights) {
    LightEntry* list = static_cast<LightEntry*>(malloc(ListRoomFor(1) * sizeof(LightEntry)));
    if (!list) {
      g.lightCount = 0;
      return LogError("Could not allocate light list");
    }
    list[0] = entry;
    g.lights = list;
    g.lightCount = 1;
  } else if (g.lightCount < MaxLightsPerCell) {
    if (!ListHasRoom(g.lights, g.lightCount + 1)) {
      LightEntry* list = static_cast<LightEntry*>(realloc(g.lights, ListRoomFor(g.lightCount + 1) * sizeof(LightEntry)));
      if (!list) return LogError("Could not allocate light list");
      g.lights = list;
    }
    g.lights[g.lightCount++] = entry;
  } else {
    // A full list favours nearer sources; equal distances do not replace.
    const int distance = TruncatedDistance(entry);
    int slot = MaxLightsPerCell - 1;
    for (int i = 0; i < MaxLightsPerCell - 1; ++i)
      if (TruncatedDistance(g.lights[i]) > distance) {
        slot = i;
        break;
      }
    g.lights[slot] = entry;
  }
  MarkDirtyIfMeshed(g);
  return 5;
}

static uint8_t RemoveLightFromGraphic(GraphicBlock& g, const LightEntry& key) {
  const int count = LightCountOf(g);
  if (count == 0) {
    MarkDirtyIfMeshed(g);
    if (GraphicDetail* detail = GraphicDetailSilent(g)) detail->averageColour[0] = 0;
    return 6;
  }
  int found = -1;
  for (int i = 0; i < count; ++i)
    if (g.lights[i].dx == key.dx && g.lights[i].dy == key.dy && g.lights[i].dz == key.dz) {
      found = i;
      break;
    }
  if (found < 0) return 6;
  memmove(&g.lights[found], &g.lights[found + 1], (count - found - 1) * sizeof(LightEntry));
  g.lightCount = static_cast<uint8_t>(count - 1);
  if (g.lightCount > 0) {
    // A failed shrink leaves the larger block, which is still valid.
    LightEntry* list = static_cast<LightEntry*>(realloc(g.lights, g.lightCount * sizeof(LightEntry)));
    if (list) g.lights = list;
  }
  MarkDirtyIfMeshed(g);
  return 5;
}

void FreeBlockLights(GraphicBlock* graphic) {
  free(graphic->lights);
  graphic->lights = nullptr;
  graphic->lightCount = 0;
}

static bool CheckLightBounds(int x, int y, int z) {
  if (IsInsideGrid(x, y, z)) return true;
  printf("%i %i %i :", x, y, z);
  LogError("Block Light attempt outside bounds");
  return false;
}

uint8_t AddBlockLight(LightEntry entry, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!CheckLightBounds(x, y, z)) return 0;
  CellRef cell;
  BlockLookupResult found = FindCellSilent(ship, x, y, z, &cell);
  if (found != BlockFound) return found;
  if (!cell.graphic) return LogError("Unallocated graphicblock");
  return AddLightToGraphic(*cell.graphic, entry);
}

uint8_t RemoveBlockLight(LightEntry key, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!CheckLightBounds(x, y, z)) return 0;
  CellRef cell;
  BlockLookupResult found = FindCellSilent(ship, x, y, z, &cell);
  if (found != BlockFound) return found;
  if (!cell.graphic) return LogError("Unallocated graphicblock");
  return RemoveLightFromGraphic(*cell.graphic, key);
}

// --- Boxes ---------------------------------------------------------------------------------

// The source's box on one axis, clipped to the grid in signed arithmetic.
struct AxisRange {
  int lo;
  int hi;
};
static AxisRange BoxAxis(int source) {
  return AxisRange{std::max(0, source - LightReachBelow), std::min(GridMax, source + LightReachAbove)};
}

// Calls visit(blocks, graphics, i, j, k, blockIndex) for every cell of the box whose chunk
// has its block table, chunk by chunk. graphics may be null. Every cell is visited once, so
// the order does not change what a cast or a strip leaves in any list.
template <class Visit>
static void ForEachChunkCellInBox(const Ship& ship, int x, int y, int z, Visit visit) {
  const AxisRange rx = BoxAxis(x), ry = BoxAxis(y), rz = BoxAxis(z);
  for (int cx = rx.lo - rx.lo % 10; cx <= rx.hi; cx += 10)
    for (int cy = ry.lo - ry.lo % 10; cy <= ry.hi; cy += 10)
      for (int cz = rz.lo - rz.lo % 10; cz <= rz.hi; cz += 10) {
        CellRef cell;
        if (FindCellSilent(ship, cx, cy, cz, &cell) < EmptyBlock) continue;
        Block* blocks = BlockTable(*cell.chunk);
        GraphicBlock* graphics = GraphicBlockTable(*cell.chunk);
        const int i0 = std::max(rx.lo, cx), i1 = std::min(rx.hi, cx + 9);
        const int j0 = std::max(ry.lo, cy), j1 = std::min(ry.hi, cy + 9);
        const int k0 = std::max(rz.lo, cz), k1 = std::min(rz.hi, cz + 9);
        // x innermost: consecutive cells of a row are neighbours in the chunk's tables.
        for (int k = k0; k <= k1; ++k)
          for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
              const int b = (i % 10) + 10 * (j % 10) + 100 * (k % 10);
              visit(blocks, graphics, i, j, k, b);
            }
      }
}

static LightEntry OffsetEntry(int dx, int dy, int dz, const LightEntry& light, uint8_t occluders) {
  return LightEntry{static_cast<int8_t>(dx), static_cast<int8_t>(dy), static_cast<int8_t>(dz),
                    light.r, light.g, light.b, occluders};
}

// Reports a present cell in a chunk that lost its graphic block table once per chunk pass.
struct MissingGraphicsReport {
  const Block* reportedFor = nullptr;
  void Note(const Block* blocks) {
    if (blocks == reportedFor) return;
    reportedFor = blocks;
    LogError("Unallocated graphicblock");
  }
};

static void CastPlain(int x, int y, int z, const LightEntry& light, Ship& ship) {
  MissingGraphicsReport report;
  ForEachChunkCellInBox(ship, x, y, z, [&](Block* blocks, GraphicBlock* graphics, int i, int j, int k, int b) {
    const int dx = x - i, dy = y - j, dz = z - k;
    if (!IsPresent(blocks[b]) || !IsInLightRange(dx, dy, dz)) return;
    if (!graphics) return report.Note(blocks);
    AddLightToGraphic(graphics[b], OffsetEntry(dx, dy, dz, light, light.occluders));
  });
}

// With experimental light: counts the solid steps of a block ray from the cell to the source.
// Returns whether the light arrives, and the count in *occluders.
static bool TraceOccluders(int i, int j, int k, int x, int y, int z, const Ship& ship, uint8_t* occluders) {
  Ray* ray = CreateBlockRay(BlockCoordinates{static_cast<uint16_t>(i), static_cast<uint16_t>(j), static_cast<uint16_t>(k)},
                            BlockCoordinates{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)});
  if (!ray) return false;
  auto atSource = [&] {
    return static_cast<int>(ray->posX) == x && static_cast<int>(ray->posY) == y && static_cast<int>(ray->posZ) == z;
  };
  int count = 0;
  bool arrives = false;
  for (;;) {
    uint8_t result = StepBlockRay(ray, ship);
    if (result == BlockRayEmpty) continue;
    if (result == BlockRaySolid && count < 5) {
      ++count;
      continue;
    }
    if (result == BlockRaySolid) {
      arrives = atSource();
      count = 5;
    } else if (result == BlockRayEnded) {
      arrives = true;
    } else {  // the target was reached
      arrives = atSource();
    }
    break;
  }
  FreeRay(ray);
  *occluders = static_cast<uint8_t>(count);
  return arrives;
}

static void CastExperimental(int x, int y, int z, const LightEntry& light, Ship& ship) {
  const AxisRange rx = BoxAxis(x), ry = BoxAxis(y), rz = BoxAxis(z);
  for (int i = rx.lo; i <= rx.hi; ++i)
    for (int j = ry.lo; j <= ry.hi; ++j)
      for (int k = rz.lo; k <= rz.hi; ++k) {
        const int dx = x - i, dy = y - j, dz = z - k;
        if (!IsInLightRange(dx, dy, dz)) continue;
        if (dx == 0 && dy == 0 && dz == 0) {
          AddBlockLight(OffsetEntry(0, 0, 0, light, light.occluders), i, j, k, ship);
          continue;
        }
        if (!IsBlockPresentSilent(i, j, k, ship)) continue;  // no entry could be stored
        uint8_t occluders = 0;
        if (TraceOccluders(i, j, k, x, y, z, ship, &occluders))
          AddBlockLight(OffsetEntry(dx, dy, dz, light, occluders), i, j, k, ship);
      }
}

void CastLight(uint16_t x, uint16_t y, uint16_t z, LightEntry light, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) {
    CheckLightBounds(x, y, z);
    return;
  }
  if (Options.ExperimentalLight.load(std::memory_order_relaxed))
    CastExperimental(x, y, z, light, ship);
  else
    CastPlain(x, y, z, light, ship);
}

void StripSourceLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship, bool includeSource) {
  if (!IsInsideGrid(x, y, z)) {
    CheckLightBounds(x, y, z);
    return;
  }
  MissingGraphicsReport report;
  ForEachChunkCellInBox(ship, x, y, z, [&](Block* blocks, GraphicBlock* graphics, int i, int j, int k, int b) {
    if (!includeSource && i == x && j == y && k == z) return;
    if (!IsPresent(blocks[b])) return;
    if (!graphics) return report.Note(blocks);
    LightEntry key{static_cast<int8_t>(x - i), static_cast<int8_t>(y - j), static_cast<int8_t>(z - k), 0, 0, 0, 0};
    RemoveLightFromGraphic(graphics[b], key);
  });
}

void GatherLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) {
    CheckLightBounds(x, y, z);
    return;
  }
  const bool experimental = Options.ExperimentalLight.load(std::memory_order_relaxed);
  const AxisRange rx = BoxAxis(x), ry = BoxAxis(y), rz = BoxAxis(z);
  for (int i = rx.lo; i <= rx.hi; ++i)
    for (int j = ry.lo; j <= ry.hi; ++j)
      for (int k = rz.lo; k <= rz.hi; ++k) {
        if (i == x && j == y && k == z) continue;
        if (!IsInLightRange(x - i, y - j, z - k)) continue;
        CellRef cell;
        if (FindCellSilent(ship, i, j, k, &cell) != BlockFound) continue;
        const uint16_t component = cell.block->component;
        if (!ComponentEmitsLight(component)) continue;
        const LightEntry light = ComponentLight(component);
        if (!experimental) {
          AddBlockLight(OffsetEntry(i - x, j - y, k - z, light, 0), x, y, z, ship);
          continue;
        }
        // The source's own entry goes too, so that the cast leaves exactly one behind.
        StripSourceLight(static_cast<uint16_t>(i), static_cast<uint16_t>(j), static_cast<uint16_t>(k), ship, true);
        CastLight(static_cast<uint16_t>(i), static_cast<uint16_t>(j), static_cast<uint16_t>(k), light, ship);
      }
}

// --- Whole ship ----------------------------------------------------------------------------

int ClearAllLights(Ship& ship) {
  ForEachChunk(ship, [](Chunk& chunk, CellIndices) {
    Block* blocks = BlockTable(chunk);
    if (!blocks) return;
    GraphicBlock* graphics = GraphicBlockTable(chunk);
    if (!graphics) return;
    for (int b = 0; b < LevelEntries; ++b) {
      GraphicBlock& g = graphics[b];
      if (!g.lights) g.lightCount = 0;  // a count left without its list
      if (!IsPresent(blocks[b]) || LightCountOf(g) == 0) continue;
      FreeBlockLights(&g);
      g.lightRecordId = 0;
    }
  });
  return 1;
}

int RelightShip(Ship& ship) {
  ForEachPresentBlock(ship, [&ship](const Block& block, GraphicBlock*, CellIndices at) {
    if (!ComponentEmitsLight(block.component)) return;
    uint16_t x, y, z;
    CellCoordinatesOf(at, &x, &y, &z);
    CastLight(x, y, z, ComponentLight(block.component), ship);
  });
  return 1;
}

int StripLightsAround(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  StripSourceLight(x, y, z, ship, true);
  return 1;
}

int CastTestLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  CastLight(x, y, z, LightEntry{0, 0, 0, 255, 255, 220, 0}, ship);
  return 1;
}
