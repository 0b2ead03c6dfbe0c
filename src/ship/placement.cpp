// Placing, removing and rewriting cells with everything derived from them kept true.
#include "ship/placement.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "ship/components.h"
#include "ship/counters.h"
#include "ship/lighting.h"
#include "ship/materials.h"

namespace {

// The block cursor and the occupancy test read cells without WorldMutex, so cell bytes are
// stored atomically; the flags byte goes last on a write and first on a removal, so a reader
// that sees a present state also sees the material and component written with it.
template <class T>
void StoreField(T& field, T value, std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<T>(field).store(value, order);
}

void StoreBlock(Block* cell, const Block& value) {
  StoreField(cell->reserved1, value.reserved1);
  StoreField(cell->material, value.material);
  StoreField(cell->component, value.component);
  StoreField(cell->temperature, value.temperature);
  for (int i = 0; i < 4; ++i) StoreField(cell->reserved8[i], value.reserved8[i]);
  for (int i = 0; i < 2; ++i) StoreField(cell->reserved12[i], value.reserved12[i]);
  StoreField(cell->flags, value.flags, std::memory_order_release);
}

void EmptyCell(Block* cell) {
  StoreField(cell->flags, static_cast<uint8_t>(0), std::memory_order_release);
  StoreField(cell->material, static_cast<uint16_t>(0));
  StoreField(cell->component, static_cast<uint16_t>(0));
}

void PrintOutsideCell(int x, int y, int z) {
  printf("%i %i %i :", x, y, z);
  LogError("Block get attempt outside bounds");
}

uint16_t ComponentTypeOf(uint16_t component) {
  const Component* record = ComponentOf(component);
  return record ? record->typeId : 0;
}

// The Anim, Rmv and Dmg registrations that follow from a cell's content.
void RegisterContentCounters(const Block& block, CellIndices at, Ship& ship) {
  if (IsAnimatedComponent(block.component)) IncrementAnimCounters(at.mega, at.super, at.chunk, ship);
  if (IsRemovableComponent(block.component)) IncrementRmvCounters(at.mega, at.super, at.chunk, ship);
  if (BlockStateOf(block.flags) == Damaged) IncrementDmgCounters(at.mega, at.super, at.chunk, ship);
}

int32_t NextRecordId(int32_t counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// With experimental light a freed cell lets the light of the sources that reached it pass on:
// each such source is stripped and cast again. A source is taken from the cell it names, so a
// stale entry cannot bring back a light that no longer exists.
void RecastSourcesThrough(const GraphicBlock& freed, int x, int y, int z, Ship& ship) {
  uint8_t count = LightCountOf(freed);
  if (count == 0) return;
  LightEntry entries[MaxLightsPerCell];
  if (count > MaxLightsPerCell) count = MaxLightsPerCell;
  for (int i = 0; i < count; ++i) entries[i] = freed.lights[i];
  for (int i = 0; i < count; ++i) {
    const LightEntry& entry = entries[i];
    if (entry.dx == 0 && entry.dy == 0 && entry.dz == 0) continue;
    int sx = x + entry.dx, sy = y + entry.dy, sz = z + entry.dz;
    CellRef source;
    if (FindCellSilent(ship, sx, sy, sz, &source) != BlockFound) continue;
    if (!ComponentEmitsLight(source.block->component)) continue;
    StripSourceLight(static_cast<uint16_t>(sx), static_cast<uint16_t>(sy),
                     static_cast<uint16_t>(sz), ship, true);
    CastLight(static_cast<uint16_t>(sx), static_cast<uint16_t>(sy), static_cast<uint16_t>(sz),
              ComponentLight(source.block->component), ship);
  }
}

}  // namespace

bool IsFullOccluderType(uint16_t t) {
  return t == 2 || (t >= 10 && t <= 14) || t == 24 || (t >= 60 && t <= 69) || t == 90 ||
         t == 91 || (t >= 200 && t <= 219) || (t >= 320 && t <= 329) ||
         (t >= 400 && t <= 459) || (t >= 760 && t <= 769) || t == 900;
}

bool IsNonOccludingType(uint16_t t) { return t == 21 || t == 22 || t == 330 || t == 550; }

// --- Raw writers ----------------------------------------------------------------------------

int WriteBlock(Block block, uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
               Ship& ship) {
  CellIndices at{mega, super, chunk, blockIndex};
  CellRef cell;
  BlockLookupResult found = FindCellByIndex(ship, at, &cell);
  if (found == OutOfBounds) return LogError("Block write with a level index outside its table");
  if (found < EmptyBlock) return LogError("Block write into a missing level");
  uint8_t state = BlockStateOf(block.flags) == Damaged ? Damaged : Intact;
  block.flags = static_cast<uint8_t>((block.flags & ~(BlockStateMask | TempUnStable)) | state);
  block.temperature = WrittenTemperature;
  StoreBlock(cell.block, block);
  RegisterContentCounters(block, at, ship);
  return 1;
}

static int SetBlockRawAt(Block block, CellIndices at, Ship& ship) {
  CellRef cell;
  bool created = false;
  if (!EnsureCellLevels(ship, at, &cell, &created)) return LogError("Unable to allocate block");
  if (!created) UnregisterBlockLists(at.mega, at.super, at.chunk, at.block, ship);
  return WriteBlock(block, at.mega, at.super, at.chunk, at.block, ship);
}

int SetBlockRaw(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) return LogError("Block place attempt outside bounds");
  return SetBlockRawAt(block, CellIndicesOf(x, y, z), ship);
}

int SetBlockRawByIndex(Block block, uint16_t mega, uint16_t super, uint16_t chunk,
                       uint16_t blockIndex, Ship& ship) {
  return SetBlockRawAt(block, CellIndices{mega, super, chunk, blockIndex}, ship);
}

void UnregisterComponentLists(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
                              Ship& ship) {
  CellRef cell;
  if (FindCellByIndex(ship, CellIndices{mega, super, chunk, blockIndex}, &cell) < EmptyBlock) return;
  const Block& old = *cell.block;
  if (IsAnimatedComponent(old.component)) DecrementAnimCounters(mega, super, chunk, ship);
  if (IsRemovableComponent(old.component)) DecrementRmvCounters(mega, super, chunk, ship);
  if (BlockStateOf(old.flags) == Damaged) DecrementDmgCounters(mega, super, chunk, ship);
}

void WriteBlockComponent(uint16_t component, uint16_t mega, uint16_t super, uint16_t chunk,
                         uint16_t blockIndex, Ship& ship) {
  CellIndices at{mega, super, chunk, blockIndex};
  CellRef cell;
  if (FindCellByIndex(ship, at, &cell) < EmptyBlock) return;
  StoreField(cell.block->component, component);
  // The Dmg count was dropped with the old content and comes back with the same state.
  RegisterContentCounters(*cell.block, at, ship);
}

int SetBlockComponent(uint16_t component, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) return LogError("Block place attempt outside bounds");
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound)
    return LogWarning("Component change refused: no block in that cell");
  CellIndices at = cell.at;
  UnregisterComponentLists(at.mega, at.super, at.chunk, at.block, ship);
  WriteBlockComponent(component, at.mega, at.super, at.chunk, at.block, ship);
  MarkBlockAndNeighboursDirty(x, y, z, ship);
  return 1;
}

// --- Full edits -----------------------------------------------------------------------------

int PlaceBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) return LogError("Block place attempt outside bounds");
  LockMutex(&WorldMutex);
  CellIndices at = CellIndicesOf(x, y, z);
  CellRef cell;
  bool created = false;
  if (!EnsureCellLevels(ship, at, &cell, &created) || !cell.graphic) {
    LogError("Unable to allocate block");
    UnlockMutex(&WorldMutex);
    return 0;
  }
  if (!created) {
    Block old = *cell.block;
    UnregisterBlockLists(at.mega, at.super, at.chunk, at.block, ship);
    if (IsPresent(old) && ComponentEmitsLight(old.component)) StripSourceLight(x, y, z, ship, false);
  }
  // A new block is whole: the old one's sub-voxel damage does not carry over.
  FreeDamageBitmap(cell.graphic);
  SetBlockOrigins(at.mega, at.super, at.chunk, at.block, ship);
  WriteBlock(block, at.mega, at.super, at.chunk, at.block, ship);
  MarkBlockAndNeighboursDirty(x, y, z, ship);
  LockMutex(&TempListMutex);
  RegisterTempUnstable(at.mega, at.super, at.chunk, at.block, ship);
  UnlockMutex(&TempListMutex);
  ship.lightRecordCounter = NextRecordId(ship.lightRecordCounter);
  cell.graphic->lightRecordId = ship.lightRecordCounter;
  cell.graphic->lightCount = 0;  // the list stays allocated for reuse
  if (ComponentEmitsLight(block.component)) CastLight(x, y, z, ComponentLight(block.component), ship);
  GatherLight(x, y, z, ship);
  UpdateVisibilityAround(x, y, z, ship);
  UnlockMutex(&WorldMutex);
  return 1;
}

int RemoveBlockUnlocked(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return 0;
  CellIndices at = cell.at;
  Block old = *cell.block;
  // Unregister while the old state is still there, so a Damaged block gives its count back.
  UnregisterBlockLists(at.mega, at.super, at.chunk, at.block, ship);
  if (ComponentEmitsLight(old.component)) StripSourceLight(x, y, z, ship, false);
  EmptyCell(cell.block);
  if (cell.graphic) {
    if (Options.ExperimentalLight) RecastSourcesThrough(*cell.graphic, x, y, z, ship);
    FreeDamageBitmap(cell.graphic);
    FreeBlockLights(cell.graphic);
    // A block placed here later starts unclassified, not with this one's class.
    cell.graphic->flags = static_cast<uint8_t>(cell.graphic->flags & ~GraphicVisibilityMask);
  }
  UpdateVisibilityAround(x, y, z, ship);
  MarkBlockAndNeighboursDirty(x, y, z, ship);
  FreeBlockMeshAt(x, y, z, ship);
  return 1;
}

int RemoveBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) return LogError("Block place attempt outside bounds");
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return 0;
  LockMutex(&WorldMutex);
  // Another thread may have removed it between the look and the lock.
  int removed = RemoveBlockUnlocked(x, y, z, ship);
  UnlockMutex(&WorldMutex);
  return removed;
}

// --- Visibility -----------------------------------------------------------------------------

static uint8_t OcclusionOfPresentCell(const Block& block, const GraphicBlock* graphic);

uint8_t GetOcclusionClass(int x, int y, int z, const Ship& ship) {
  if (!IsInsideGrid(x, y, z)) {
    PrintOutsideCell(x, y, z);
    return NoOccluder;
  }
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return NoOccluder;
  return OcclusionOfPresentCell(*cell.block, cell.graphic);
}

// The class of a present cell from its records (graphic may be null).
static uint8_t OcclusionOfPresentCell(const Block& block, const GraphicBlock* graphic) {
  uint16_t typeId = ComponentTypeOf(block.component);
  if (IsNonOccludingType(typeId)) return NoOccluder;
  const Material* material = MaterialOf(block.material);
  if (BlockStateOf(block.flags) == Damaged || !material || material->opacity != 255)
    return Options.PhotoMode ? NoOccluder : PartialOccluder;
  bool hidden = graphic && VisibilityOf(*graphic) == NotVisible;
  return (hidden || IsFullOccluderType(typeId)) ? FullOccluder : PartialOccluder;
}

static const int FaceSteps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// When a classification marks meshes dirty.
enum class DirtyMarking {
  Always,        // after an edit: the cell or a neighbour changed, whatever the class says
  OnClassChange  // a pass over unchanged blocks: only where a class the cell had changes
};

// Whether a face step from a cell with these level digits stays inside its chunk.
static bool InChunkNeighbour(const int digits[3], const int step[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    int digit = digits[axis] + step[axis];
    if (digit < 0 || digit > 9) return false;
  }
  return true;
}

// GetOcclusionClass of a neighbour in the same chunk, read from the chunk's tables without
// the walk from the ship down (the answer is the same).
static uint8_t OcclusionInChunk(const Block* blocks, const GraphicBlock* graphics, uint16_t block,
                                const int step[3]) {
  const int neighbour = block + step[0] + 10 * step[1] + 100 * step[2];
  if (!IsPresent(blocks[neighbour])) return NoOccluder;
  return OcclusionOfPresentCell(blocks[neighbour], graphics ? &graphics[neighbour] : nullptr);
}

// Returns the cell's record when it was classified, else null.
static CellRef* ClassifyCell(int x, int y, int z, Ship& ship, CellRef* cell, DirtyMarking marking) {
  if (!IsInsideGrid(x, y, z)) {
    PrintOutsideCell(x, y, z);
    return nullptr;
  }
  if (FindCellSilent(ship, x, y, z, cell) != BlockFound || !cell->graphic) return nullptr;
  int full = 0, occluding = 0;
  const Block* blocks = BlockTable(*cell->chunk);
  const GraphicBlock* graphics = GraphicBlockTable(*cell->chunk);
  const int digits[3] = {DigitX(cell->at.block), DigitY(cell->at.block), DigitZ(cell->at.block)};
  for (const auto& step : FaceSteps) {
    uint8_t occlusion = InChunkNeighbour(digits, step)
                            ? OcclusionInChunk(blocks, graphics, cell->at.block, step)
                            : GetOcclusionClass(x + step[0], y + step[1], z + step[2], ship);
    if (occlusion == FullOccluder) ++full;
    if (occlusion != NoOccluder) ++occluding;
  }
  uint8_t visibility = full == 6 ? NotVisible : occluding == 6 ? MaybeVisible : Visible;
  const uint8_t previous = VisibilityOf(*cell->graphic);
  cell->graphic->flags =
      static_cast<uint8_t>((cell->graphic->flags & ~GraphicVisibilityMask) | visibility);
  // A cell never classified before gets its first class: nothing it shows has changed, and a
  // mesh it already has came from a mesh cache built for these same blocks.
  const bool classChanged = previous != ErrorVisible && previous != visibility;
  if (marking == DirtyMarking::Always || classChanged) MarkBlockAndNeighboursDirty(x, y, z, ship);
  return cell;
}

void UpdateBlockVisibility(int x, int y, int z, Ship& ship) {
  CellRef cell;
  ClassifyCell(x, y, z, ship, &cell, DirtyMarking::Always);
}

uint16_t UpdateBlockVisibilityAlt(int x, int y, int z, Ship& ship) {
  CellRef cell;
  if (!ClassifyCell(x, y, z, ship, &cell, DirtyMarking::Always)) return 0;
  const Material* material = MaterialOf(cell.block->material);
  return material ? material->conductivity : 0;
}

void UpdateVisibilityAround(int x, int y, int z, Ship& ship) {
  // The cell first (it sees its neighbours' classes), then two deep on each axis in the
  // order x+1, x-1, y+1, y-1, z+1, z-1, x+2 ... z-2, then the cell again, as its
  // neighbours' classes may have changed with it.
  UpdateBlockVisibility(x, y, z, ship);
  for (int distance = 1; distance <= 2; ++distance)
    for (const auto& step : FaceSteps)
      UpdateBlockVisibility(x + step[0] * distance, y + step[1] * distance, z + step[2] * distance,
                            ship);
  UpdateBlockVisibility(x, y, z, ship);
}

void RecomputeAllVisibility(Ship& ship) {
  ForEachPresentBlock(ship, [&ship](const Block&, GraphicBlock* graphic, CellIndices) {
    CellRef cell;
    if (graphic)
      ClassifyCell(graphic->x, graphic->y, graphic->z, ship, &cell, DirtyMarking::OnClassChange);
  });
}

// --- Dirty marks ----------------------------------------------------------------------------

int MarkGraphicBlockDirty(GraphicBlock* graphic) {
  if (!graphic || !HasMesh(*graphic)) return 0;
  graphic->flags = static_cast<uint8_t>(graphic->flags | GraphicMeshDirty);
  return 1;
}

int MarkBlockDirty(int x, int y, int z, const Ship& ship) {
  CellRef cell;
  if (FindCellSilent(ship, x, y, z, &cell) < EmptyBlock) return 0;
  return MarkGraphicBlockDirty(cell.graphic);
}

int MarkBlockAndNeighboursDirty(int x, int y, int z, const Ship& ship) {
  ForCellAndFaceNeighbours(x, y, z,
                           [&ship](int cx, int cy, int cz) { MarkBlockDirty(cx, cy, cz, ship); });
  return 1;
}

// --- Shell tests ----------------------------------------------------------------------------

bool IsOpenCell(int x, int y, int z, const Ship& ship) {
  if (IsBlockPresentSilent(x, y, z, ship)) return false;
  int present = 0;
  for (const auto& step : FaceSteps)
    present += IsBlockPresentSilent(x + step[0], y + step[1], z + step[2], ship);
  return present < 6;
}

bool TouchesOpenCell(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
                     const Ship& ship) {
  CellIndices at{mega, super, chunk, blockIndex};
  if (!IsLevelIndex(mega) || !IsLevelIndex(super) || !IsLevelIndex(chunk) || !IsLevelIndex(blockIndex))
    return false;
  uint16_t x, y, z;
  CellCoordinatesOf(at, &x, &y, &z);
  for (const auto& step : FaceSteps)
    if (IsOpenCell(x + step[0], y + step[1], z + step[2], ship)) return true;
  return false;
}
