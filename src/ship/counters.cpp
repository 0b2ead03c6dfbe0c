// Activity counters along a chunk's path and the temperature registration of blocks.
#include "ship/counters.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/threads.h"
#include "ship/components.h"
#include "ship/ship.h"

// Keeps four kinds of activity counts on a chunk and its three parents, so that a pass over the
// ship can skip a branch whose count is 0. An index triple is first resolved to four counter
// records, ordered from chunk to ship, and a change then travels along them only as far as a child
// switches between zero and non-zero. Temperature also has a bit in each block, which moves
// together with its count and keeps a block from being counted twice. The other kinds have no such
// bit: callers must pair their increments and decrements themselves.
static uint16_t& CountField(ActivityCounters& counters, ActivityKind kind) {
  switch (kind) {
    case ActivityTemp: return counters.tempCount;
    case ActivityRmv: return counters.rmvCount;
    case ActivityAnim: return counters.animCount;
    default: return counters.dmgCount;
  }
}

// The const_cast only lets the read share CountField's selection; nothing is written through it.
uint16_t ActivityCount(const ActivityCounters& counters, ActivityKind kind) {
  return CountField(const_cast<ActivityCounters&>(counters), kind) & ActivityCountMask;
}

// Only the low 10 bits move; a count of 1,023 wraps to 0 and the high bits stay.
static void Raise(uint16_t& field) {
  // With field 0x07FF the count part 0x03FF wraps to 0 and the result is 0x0400, so no carry
  // reaches the high bits. Child indices run from 0 to 999, so a true count is at most 1,000 and
  // fits in the 10 bits.
  field = static_cast<uint16_t>((field & ~ActivityCountMask) | ((field + 1) & ActivityCountMask));
}
// Needs a count above 0, because 0 would turn into 1,023. DecrementActivity tests for that before
// it calls.
static void Lower(uint16_t& field) {
  field = static_cast<uint16_t>((field & ~ActivityCountMask) | ((field - 1) & ActivityCountMask));
}
static void Zero(uint16_t& field) { field = static_cast<uint16_t>(field & ~ActivityCountMask); }

struct CounterPath {
  // Ordered from child to parent, so levels[i + 1] is the parent of levels[i]. The pointers lead
  // into the ship's own tables, and a change through them changes the tree directly.
  ActivityCounters* levels[4];  // chunk, super chunk, mega chunk, ship
};

static int FindPath(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship, CounterPath* path) {
  // 0 is returned here rather than LogError's result, so that a 1 always comes with *path set.
  if (!IsLevelIndex(mega) || !IsLevelIndex(super) || !IsLevelIndex(chunk)) {
    LogError("Level index outside its table");
    return 0;
  }
  // Each table is looked up only when the one above it exists, so a gap at any level ends as a
  // null chunks pointer and one test covers them all.
  MegaChunk* megas = MegaChunkTable(ship);
  SuperChunk* supers = megas ? SuperChunkTable(megas[mega]) : nullptr;
  Chunk* chunks = supers ? ChunkTable(supers[super]) : nullptr;
  if (!chunks) {
    LogError("Activity counter of a missing level");
    return 0;
  }
  path->levels[0] = &chunks[chunk].counters;
  path->levels[1] = &supers[super].counters;
  path->levels[2] = &megas[mega].counters;
  path->levels[3] = &ship.counters;
  return 1;
}

// Walks from the top down because a parent must be judged by its child's old count. When all four
// counts are 0, the ship, mega chunk, super chunk and chunk each rise to 1. When the chunk already
// holds 5, only the chunk changes, to 6. Each call counts one more block, so call it once per
// block that starts to match.
int IncrementActivity(ActivityKind kind, uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship) {
  CounterPath path;
  if (!FindPath(mega, super, chunk, ship, &path)) return 0;
  // Each parent is tested before its child rises, so it counts the child once.
  for (int level = 2; level >= 0; --level)
    if ((CountField(*path.levels[level], kind) & ActivityCountMask) == 0)
      Raise(CountField(*path.levels[level + 1], kind));
  Raise(CountField(*path.levels[0], kind));
  return 1;
}

int DecrementActivity(ActivityKind kind, uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship) {
  CounterPath path;
  if (!FindPath(mega, super, chunk, ship, &path)) return 0;
  for (int level = 0; level < 4; ++level) {
    uint16_t& field = CountField(*path.levels[level], kind);
    uint16_t count = field & ActivityCountMask;
    if (count == 0) {
      // Lowering the parent now would hide another child's activity from whole-ship passes.
      LogWarning("Activity counter already at zero");
      return 1;
    }
    // A child that stays above 0 is still counted by its parent, so the walk ends here. With chunk
    // 1, super chunk 3 and mega chunk 2, the chunk drops to 0, the super chunk to 2, and the mega
    // chunk keeps its 2. The ship has no parent and ends the walk in any case.
    if (count >= 2 || level == 3) {
      Lower(field);
      return 1;
    }
    Zero(field);
  }
  return 1;
}

int IncrementAnimCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return IncrementActivity(ActivityAnim, m, s, c, ship); }
int IncrementRmvCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return IncrementActivity(ActivityRmv, m, s, c, ship); }
int IncrementDmgCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return IncrementActivity(ActivityDmg, m, s, c, ship); }
int DecrementAnimCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return DecrementActivity(ActivityAnim, m, s, c, ship); }
int DecrementRmvCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return DecrementActivity(ActivityRmv, m, s, c, ship); }
int DecrementDmgCounters(uint16_t m, uint16_t s, uint16_t c, Ship& ship) { return DecrementActivity(ActivityDmg, m, s, c, ship); }

void RegisterTempUnstable(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship) {
  CellRef cell;
  // Results below EmptyBlock mean there is no cell to point at. An empty cell passes this test, so
  // its bit can be registered as well.
  if (FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell) < EmptyBlock) {
    LogError("Temperature registration of a missing cell");
    return;
  }
  // A block whose bit is set has already been counted; counting it again would leave the chunk
  // above 0 after its single unregistration.
  if (cell.block->flags & TempUnStable) return;
  // Readers without WorldMutex load the flags byte atomically: store it the same way.
  if (IncrementActivity(ActivityTemp, mega, super, chunk, ship))
    std::atomic_ref<uint8_t>(cell.block->flags).fetch_or(TempUnStable, std::memory_order_relaxed);
}

void UnregisterTempUnstable(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship) {
  CellRef cell;
  if (FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell) < EmptyBlock) {
    LogError("Temperature registration of a missing cell");
    return;
  }
  if (!(cell.block->flags & TempUnStable)) return;
  // fetch_and clears just this bit and leaves the rest of the flags byte alone. The count is
  // lowered once for each bit that was really set, thanks to the early return above.
  std::atomic_ref<uint8_t>(cell.block->flags).fetch_and(static_cast<uint8_t>(~TempUnStable),
                                                     std::memory_order_relaxed);
  DecrementActivity(ActivityTemp, mega, super, chunk, ship);
}

bool IsAnimatedComponent(uint16_t component) {
  const Component* record = ComponentOf(component);
  if (!record) return false;
  if (strcmp(record->kind, "singleanim") == 0 || strcmp(record->kind, "animation") == 0) return true;
  // The first frame of an animation: its next record is a frame that links back to a base.
  if (component + 1 >= ComponentCount) return false;
  // The bound test before this keeps the last record from reading past the catalogue. The sum
  // component + 1 is computed as an int, so 65,535 becomes 65,536 and does not wrap to record 0.
  const Component& next = Components[component + 1];
  return next.baseLink < 0 && strcmp(next.kind, "animation") == 0;
}

bool IsRemovableComponent(uint16_t component) {
  const Component* record = ComponentOf(component);
  return record && record->typeId == 9;
}

// Must run while the cell still holds its old content, because the component and flags read here
// decide which counts drop. The Temp part can be repeated harmlessly, since its bit is gone after
// the first call, but a second call on unchanged content would lower the other three counts again.
void UnregisterBlockLists(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship) {
  CellRef cell;
  if (FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell) < EmptyBlock) {
    LogError("Block lists of a missing cell");
    return;
  }
  LockMutex(&TempListMutex);
  if (cell.block->flags & TempUnStable) UnregisterTempUnstable(mega, super, chunk, block, ship);
  UnlockMutex(&TempListMutex);
  const Block& old = *cell.block;
  // The three rules are independent, so one block can leave several counts, for example as a
  // damaged animated block.
  if (IsAnimatedComponent(old.component)) DecrementActivity(ActivityAnim, mega, super, chunk, ship);
  if (IsRemovableComponent(old.component)) DecrementActivity(ActivityRmv, mega, super, chunk, ship);
  if (BlockStateOf(old.flags) == Damaged) DecrementActivity(ActivityDmg, mega, super, chunk, ship);
}

// True means that cell is filled in, for an empty cell too; callers that need a block must test
// IsPresent themselves.
static bool FindCellAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship, CellRef* cell) {
  if (!IsInsideGrid(x, y, z)) {
    printf("%i %i %i :", x, y, z);
    LogError("Block get attempt outside bounds");
    return false;
  }
  return FindCellSilent(ship, x, y, z, cell) >= EmptyBlock;
}

void RegisterTempUnstableAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  CellRef cell;
  if (!FindCellAt(x, y, z, ship, &cell) || !IsPresent(*cell.block)) return;
  RegisterTempUnstable(cell.at.mega, cell.at.super, cell.at.chunk, cell.at.block, ship);
}

// Does not check that the block matches kind; the caller decides that. A refused increment is only
// logged, as its result is dropped here.
static void IncrementAt(ActivityKind kind, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  CellRef cell;
  if (!FindCellAt(x, y, z, ship, &cell)) return;
  IncrementActivity(kind, cell.at.mega, cell.at.super, cell.at.chunk, ship);
}

void IncrementAnimCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship) { IncrementAt(ActivityAnim, x, y, z, ship); }
void IncrementRmvCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship) { IncrementAt(ActivityRmv, x, y, z, ship); }
void IncrementDmgCountersAt(uint16_t x, uint16_t y, uint16_t z, Ship& ship) { IncrementAt(ActivityDmg, x, y, z, ship); }
