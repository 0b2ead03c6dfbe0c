// The voxel ship store: ship list, tree levels, lookups, origins, freeing and the debug dump.
#include "ship/ship.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/byte_cursor.h"
#include "core/log.h"
#include "ship/cell_table_pool.h"
#include "ship/components.h"
#include "ship/materials.h"

// Stores a ship as a tree of sparse tables, mega chunk, super chunk, chunk and block, where one
// decimal digit each of x, y and z picks the entry at each level. A lookup splits the coordinates
// into four indices, walks down the tables and reports either the cell or the level that is
// missing. Writers create a missing level zeroed and publish its pointer last, so a reader walking
// without a lock meets null or an initialised table. A chunk's block table and graphic block table
// share one index, and further graphic data hangs off the graphic block in a detail record.
ShipListRecord ShipList;

// --- Byte form of a block ------------------------------------------------------------------

void WriteBlockBytes(const Block& block, uint8_t out[BlockBytes]) {
  // The offsets are spelled out field by field, so the byte form does not depend on how the struct
  // is padded. The reserved bytes travel too, at 1, 8 to 11 and 12 to 13, which lets
  // ReadBlockBytes restore every field written here. A change to one function needs the same
  // change in the other.
  out[0] = block.flags;
  out[1] = block.reserved1;
  StoreU16(out + 2, block.material);
  StoreU16(out + 4, block.component);
  StoreU16(out + 6, block.temperature);
  memcpy(out + 8, block.reserved8, 4);
  memcpy(out + 12, block.reserved12, 2);
}

Block ReadBlockBytes(const uint8_t in[BlockBytes]) {
  Block block;
  block.flags = in[0];
  block.reserved1 = in[1];
  block.material = LoadU16(in + 2);
  block.component = LoadU16(in + 4);
  block.temperature = LoadU16(in + 6);
  memcpy(block.reserved8, in + 8, 4);
  memcpy(block.reserved12, in + 12, 2);
  return block;
}

// --- Catalogue access ----------------------------------------------------------------------

const Component* ComponentOf(uint16_t index) {
  // Null covers both a catalogue that is not loaded and an index past its end. Cell data may hold
  // such an index, so callers test the result before using it, as TemplateComponent does.
  if (!Components || index >= ComponentCount) return nullptr;
  return &Components[index];
}

const Material* MaterialOf(uint16_t index) {
  if (!Materials || index >= MaterialCount) return nullptr;
  return &Materials[index];
}

// --- Publication of child tables -----------------------------------------------------------

template <class T>
static T* LoadTable(T* const& slot) {
  // The acquire load pairs with the release store in StoreTable: whoever sees the pointer also
  // sees the contents written before it was published. The const_cast is there because atomic_ref
  // needs a non-const object; nothing is written through it.
  return std::atomic_ref<T*>(const_cast<T*&>(slot)).load(std::memory_order_acquire);
}
// Replaces the pointer without freeing the old table. A caller that unpublishes must have loaded
// the old pointer first, as FreeChunkContents does, or the table is lost.
template <class T>
static void StoreTable(T*& slot, T* table) {
  std::atomic_ref<T*>(slot).store(table, std::memory_order_release);
}

MegaChunk* MegaChunkTable(const Ship& ship) { return LoadTable(ship.megaChunks); }
SuperChunk* SuperChunkTable(const MegaChunk& mega) { return LoadTable(mega.superChunks); }
Chunk* ChunkTable(const SuperChunk& super) { return LoadTable(super.chunks); }
Block* BlockTable(const Chunk& chunk) { return LoadTable(chunk.blocks); }
GraphicBlock* GraphicBlockTable(const Chunk& chunk) { return LoadTable(chunk.graphicBlocks); }
void PublishMegaChunkTable(Ship& ship, MegaChunk* table) { StoreTable(ship.megaChunks, table); }
void PublishSuperChunkTable(MegaChunk& mega, SuperChunk* table) { StoreTable(mega.superChunks, table); }
void PublishChunkTable(SuperChunk& super, Chunk* table) { StoreTable(super.chunks, table); }
void PublishBlockTable(Chunk& chunk, Block* table) { StoreTable(chunk.blocks, table); }
void PublishGraphicBlockTable(Chunk& chunk, GraphicBlock* table) {
  StoreTable(chunk.graphicBlocks, table);
}

// --- Graphic detail records ----------------------------------------------------------------

const GraphicDetail EmptyGraphicDetail{};

// Returns the existing record if there is one, so repeated calls are cheap and keep the same
// pointer. Null comes back only when the pool has no record to give.
GraphicDetail* EnsureGraphicDetail(GraphicBlock& graphic) {
  if (GraphicDetail* detail = GraphicDetailSilent(graphic)) return detail;
  // Pooled: the scene builder reads the records of every visible cell each frame, and packed
  // together on huge pages they cost far fewer page walks than heap blocks spread out.
  GraphicDetail* detail = static_cast<GraphicDetail*>(TakeCellTable(GraphicDetailRecord));
  if (!detail) {
    LogError("Could not allocate graphic detail");
    return nullptr;
  }
  // Two threads may ask at once (the scene builder caches a colour): the first record wins.
  GraphicDetail* expected = nullptr;
  // On failure the exchange leaves the winner's pointer in expected, and the acquire order makes
  // that record's contents readable here. The losing record was never visible to another thread,
  // so it can go straight back to the pool.
  if (!std::atomic_ref<GraphicDetail*>(graphic.detail)
           .compare_exchange_strong(expected, detail, std::memory_order_acq_rel, std::memory_order_acquire)) {
    ReturnCellTable(GraphicDetailRecord, detail);
    return expected;
  }
  return detail;
}

// With freeDamage false the bitmap pointer is dropped along with the record, so the caller must
// know that there is none or that something else owns it. The point lists are not freed here;
// FreeGraphicPointLists has to run first, because the record holds the only pointers this code
// uses to reach them.
void FreeGraphicDetail(GraphicBlock* graphic, bool freeDamage) {
  GraphicDetail* detail = GraphicDetailSilent(*graphic);
  if (!detail) return;
  std::atomic_ref<GraphicDetail*>(graphic->detail).store(nullptr, std::memory_order_release);
  if (freeDamage) free(detail->damageBits);
  ReturnCellTable(GraphicDetailRecord, detail);
}

// The bitmap is unpublished before it is freed, so a later reader finds null rather than freed
// memory. The detail record itself stays on the graphic block.
void FreeDamageBitmap(GraphicBlock* graphic) {
  GraphicDetail* detail = GraphicDetailSilent(*graphic);
  uint8_t* bits = detail ? DamageBitmapOf(*detail) : nullptr;
  if (!bits) return;
  PublishDamageBitmap(detail, nullptr);
  free(bits);
}

// The inverse of the index split: each level gives back one decimal digit per axis. Indices 1, 2,
// 53 and 764 have x digits 1, 2, 3, 4, y digits 0, 0, 5, 6 and z digits 0, 0, 0, 7, which gives
// the cell (1234, 56, 7).
void CellCoordinatesOf(CellIndices at, uint16_t* x, uint16_t* y, uint16_t* z) {
  *x = static_cast<uint16_t>(DigitX(at.mega) * 1000 + DigitX(at.super) * 100 +
                             DigitX(at.chunk) * 10 + DigitX(at.block));
  *y = static_cast<uint16_t>(DigitY(at.mega) * 1000 + DigitY(at.super) * 100 +
                             DigitY(at.chunk) * 10 + DigitY(at.block));
  *z = static_cast<uint16_t>(DigitZ(at.mega) * 1000 + DigitZ(at.super) * 100 +
                             DigitZ(at.chunk) * 10 + DigitZ(at.block));
}

// --- The walk ------------------------------------------------------------------------------

// Every coordinate's four decimal digits, thousands to units, in four 16-bit lanes. Scaling a
// coordinate's lanes by its axis weight (1, 10, 100) and adding the three gives all four level
// indices at once (no lane exceeds 999, so none carries into the next): the lookups split
// coordinates this way instead of by twelve divisions.
struct DigitLanesTable {
  uint64_t lanes[GridSize];
};

static constexpr DigitLanesTable MakeDigitLanes() {
  DigitLanesTable table{};
  for (int c = 0; c < GridSize; ++c) {
    // The thousands go in the lowest lane and the units in the highest, so 1234 is stored as 1, 2,
    // 3, 4 from the low end up. SplitCellIndices reads the lanes back in that order as mega,
    // super, chunk and block.
    table.lanes[c] = static_cast<uint64_t>(c / 1000) | static_cast<uint64_t>(c / 100 % 10) << 16 |
                     static_cast<uint64_t>(c / 10 % 10) << 32 | static_cast<uint64_t>(c % 10) << 48;
  }
  return table;
}

// constinit makes the compiler reject the table unless it is built at compile time, so lookups
// need no initialisation check and work even during static initialisation.
static constinit const DigitLanesTable DigitLanes = MakeDigitLanes();

// CellIndicesOf for a cell inside the grid, by the digit lanes.
static inline CellIndices SplitCellIndices(int x, int y, int z) {
  // The table is indexed unchecked, so all three coordinates must already be inside the grid. For
  // (1234, 56, 7) the lanes add up to 1, 2, 3 + 10 x 5 = 53 and 4 + 10 x 6 + 100 x 7 = 764, the
  // mega, super, chunk and block index.
  const uint64_t packed = DigitLanes.lanes[x] + 10 * DigitLanes.lanes[y] + 100 * DigitLanes.lanes[z];
  return CellIndices{static_cast<uint16_t>(packed), static_cast<uint16_t>(packed >> 16),
                     static_cast<uint16_t>(packed >> 32), static_cast<uint16_t>(packed >> 48)};
}

// The walk down to a cell's block for indices known to lie inside their tables; the result
// codes are those of FindCellByIndex.
static inline BlockLookupResult FindBlockInTables(const Ship& ship, CellIndices at, Chunk** chunkOut,
                                                  Block** blockOut) {
  // Each level's pointer is loaded once into a local, so the null test and the use see the same
  // value even if another thread publishes or withdraws a table in between. The outputs are
  // written only when the whole path down to the block table exists.
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return NoMegaChunk;
  SuperChunk* supers = SuperChunkTable(megas[at.mega]);
  if (!supers) return NoSuperChunkTable;
  Chunk* chunks = ChunkTable(supers[at.super]);
  if (!chunks) return NoSuperChunk;
  Chunk& chunk = chunks[at.chunk];
  Block* blocks = BlockTable(chunk);
  if (!blocks) return NoChunk;
  *chunkOut = &chunk;
  *blockOut = &blocks[at.block];
  // An empty cell still has both outputs set. Callers that want to fill or inspect the slot can
  // therefore use them with EmptyBlock as well as with BlockFound.
  return IsPresent(blocks[at.block]) ? BlockFound : EmptyBlock;
}

// The block of a cell inside the grid, or the missing level's code.
static inline BlockLookupResult FindBlockInGrid(const Ship& ship, int x, int y, int z,
                                                const Block** out) {
  Chunk* chunk;
  // Starts as null because the walk leaves it alone when a level is missing; the caller's pointer
  // is then null instead of stale.
  Block* block = nullptr;
  const BlockLookupResult found = FindBlockInTables(ship, SplitCellIndices(x, y, z), &chunk, &block);
  *out = block;
  return found;
}

static inline BlockLookupResult FindCellInTables(const Ship& ship, CellIndices at, CellRef* out) {
  Chunk* chunk;
  Block* block;
  const BlockLookupResult found = FindBlockInTables(ship, at, &chunk, &block);
  // This relies on the order of the result codes: the missing levels sort below EmptyBlock, and
  // EmptyBlock and BlockFound mean the path is complete. A new code has to respect that split,
  // since several functions below make the same comparison.
  if (found < EmptyBlock) return found;
  GraphicBlock* graphics = GraphicBlockTable(*chunk);
  out->chunk = chunk;
  out->block = block;
  // The graphic block can be null even for a present block, because EnsureBlockLevels creates a
  // block table without its companion. Users of a CellRef test it before following it.
  out->graphic = graphics ? &graphics[at.block] : nullptr;
  out->at = at;
  return found;
}

BlockLookupResult FindCellByIndex(const Ship& ship, CellIndices at, CellRef* out) {
  // Indices may come straight from a caller, and the walk below does no range checks of its own,
  // so all four are tested here. The coordinate lookups need no such test, since digits of a cell
  // inside the grid always give valid indices.
  if (!IsLevelIndex(at.mega) || !IsLevelIndex(at.super) || !IsLevelIndex(at.chunk) ||
      !IsLevelIndex(at.block))
    return OutOfBounds;
  return FindCellInTables(ship, at, out);
}

BlockLookupResult FindCellSilent(const Ship& ship, int x, int y, int z, CellRef* out) {
  if (!IsInsideGrid(x, y, z)) return OutOfBounds;
  return FindCellInTables(ship, SplitCellIndices(x, y, z), out);
}

static void PrintCoordinates(int x, int y, int z) { printf("%i %i %i :", x, y, z); }

static BlockLookupResult FindCellLogged(const Ship& ship, int x, int y, int z, CellRef* out,
                                        const char* message) {
  if (!IsInsideGrid(x, y, z)) {
    PrintCoordinates(x, y, z);
    LogError(message);
    return OutOfBounds;
  }
  return FindCellInTables(ship, SplitCellIndices(x, y, z), out);
}

// The block-only form of FindCellLogged, for the lookups that never need the graphic block.
static BlockLookupResult FindBlockLogged(const Ship& ship, int x, int y, int z, const Block** out,
                                         const char* message) {
  if (!IsInsideGrid(x, y, z)) {
    PrintCoordinates(x, y, z);
    LogError(message);
    return OutOfBounds;
  }
  return FindBlockInGrid(ship, x, y, z, out);
}

// --- Allocation ----------------------------------------------------------------------------

int AllocateBlockArray(Block** out) {
  *out = static_cast<Block*>(TakeCellTable(BlockCellTable));
  if (!*out) return LogError("Could not allocate block");
  return 1;
}

int AllocateGraphicBlockArray(GraphicBlock** out) {
  *out = static_cast<GraphicBlock*>(TakeCellTable(GraphicCellTable));
  if (!*out) return LogError("Could not allocate block");
  return 1;
}

void FreeBlockArray(Block* table) { ReturnCellTable(BlockCellTable, table); }
void FreeGraphicBlockArray(GraphicBlock* table) { ReturnCellTable(GraphicCellTable, table); }

// The graphic blocks are published first, so that a reader that sees the block table also
// finds its companion.
Block* EnsureChunkBlockTable(Chunk& chunk) {
  // The check and the store are separate steps, unlike the exchange in EnsureGraphicDetail, so two
  // threads must not create tables for the same chunk at once. An existing block table is returned
  // as it is, even if it has no graphic companion; EnsureLevels handles that case itself.
  Block* blocks = BlockTable(chunk);
  if (blocks) return blocks;
  GraphicBlock* graphics = GraphicBlockTable(chunk);
  if (!graphics) {
    if (!AllocateGraphicBlockArray(&graphics)) return nullptr;
    PublishGraphicBlockTable(chunk, graphics);
  }
  // If this allocation fails, the graphic table stays published on the chunk, and the next attempt
  // picks it up instead of allocating another.
  if (!AllocateBlockArray(&blocks)) return nullptr;
  PublishBlockTable(chunk, blocks);
  return blocks;
}

// Walks the same path as a lookup but creates each missing level on the way. A failure halfway
// leaves the levels made so far in place, where they read as empty and are reused later, and does
// not touch out. chunkCreated becomes true only when a new block table was made, not when just the
// graphic table was added.
static int EnsureLevels(Ship& ship, CellIndices at, CellRef* out, bool* chunkCreated, bool withGraphics) {
  if (chunkCreated) *chunkCreated = false;
  if (!IsLevelIndex(at.mega) || !IsLevelIndex(at.super) || !IsLevelIndex(at.chunk) ||
      !IsLevelIndex(at.block))
    return LogError("Level index outside its table");
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) {
    if (!AllocateMegaChunkTable(ship)) return 0;
    megas = MegaChunkTable(ship);
  }
  MegaChunk& mega = megas[at.mega];
  SuperChunk* supers = SuperChunkTable(mega);
  if (!supers) {
    // The zeroed memory matters: a null child pointer is how the lookups recognise a missing
    // level, so a fresh table reads as entirely empty.
    supers = static_cast<SuperChunk*>(calloc(LevelEntries, sizeof(SuperChunk)));
    if (!supers) return LogError("Could not allocate block");
    PublishSuperChunkTable(mega, supers);
  }
  SuperChunk& super = supers[at.super];
  Chunk* chunks = ChunkTable(super);
  if (!chunks) {
    chunks = static_cast<Chunk*>(calloc(LevelEntries, sizeof(Chunk)));
    if (!chunks) return LogError("Could not allocate block");
    // A new chunk has no record in a ship directory yet.
    for (int c = 0; c < LevelEntries; ++c) chunks[c].fileSlot = NoFileSlot;
    // Published only after the loop above, so a reader that finds the table also finds every
    // fileSlot set.
    PublishChunkTable(super, chunks);
  }
  Chunk& chunk = chunks[at.chunk];
  // Without graphics the chunk gets its block table alone. If a later call does want graphics, it
  // lands in the last branch below, which adds the companion to the existing blocks.
  if (!withGraphics) {
    if (!BlockTable(chunk)) {
      Block* blocks = nullptr;
      if (!AllocateBlockArray(&blocks)) return 0;
      PublishBlockTable(chunk, blocks);
      if (chunkCreated) *chunkCreated = true;
    }
  } else if (!BlockTable(chunk)) {
    if (!EnsureChunkBlockTable(chunk)) return 0;
    if (chunkCreated) *chunkCreated = true;
  } else if (!GraphicBlockTable(chunk)) {
    GraphicBlock* graphics = nullptr;
    if (!AllocateGraphicBlockArray(&graphics)) return 0;
    PublishGraphicBlockTable(chunk, graphics);
  }
  // The result is ignored because all levels exist by now; the call is made to fill out. A freshly
  // made cell would report EmptyBlock here, which is still a success for this function.
  FindCellByIndex(ship, at, out);
  return 1;
}

int EnsureCellLevels(Ship& ship, CellIndices at, CellRef* out, bool* chunkCreated) {
  return EnsureLevels(ship, at, out, chunkCreated, true);
}

int EnsureBlockLevels(Ship& ship, CellIndices at, CellRef* out) {
  return EnsureLevels(ship, at, out, nullptr, false);
}

// Creates only the last level. The mega, super and chunk tables must exist already, and a missing
// one is an error here, whereas EnsureCellLevels would build it.
bool AllocateChunkBlocks(uint16_t mega, uint16_t super, uint16_t chunk, Ship& ship) {
  if (!IsLevelIndex(mega) || !IsLevelIndex(super) || !IsLevelIndex(chunk))
    return LogError("Level index outside its table");
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return LogError("Could not allocate block");
  SuperChunk* supers = SuperChunkTable(megas[mega]);
  Chunk* chunks = supers ? ChunkTable(supers[super]) : nullptr;
  if (!chunks) return LogError("Could not allocate block");
  return EnsureChunkBlockTable(chunks[chunk]) != nullptr;  // an existing table is kept
}

int EnsureChunkAllocated(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (!IsInsideGrid(x, y, z)) {
    PrintCoordinates(x, y, z);
    return LogError("Block get attempt outside bounds");
  }
  CellRef cell;
  if (!EnsureCellLevels(ship, CellIndicesOf(x, y, z), &cell, nullptr))
    return LogError("Unable to allocate block");
  return 1;
}

bool AllocateDamageBitmap(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship) {
  CellRef cell;
  BlockLookupResult found = FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell);
  if (found == OutOfBounds) return LogError("Level index outside its table");
  // A missing level or graphic block gives a quiet false, while a bad index was logged above. An
  // empty cell passes, because only the levels are required and not a present block.
  if (found < EmptyBlock || !cell.graphic) return false;
  if (DamageBitmapOf(*GraphicDetailOf(cell.graphic))) return true;
  GraphicDetail* detail = EnsureGraphicDetail(cell.graphic);
  if (!detail) return false;
  uint8_t* bits = static_cast<uint8_t*>(calloc(DamageBitmapBytes, 1));
  if (!bits) return LogError("Could not allocate block");
  // The zeroed bitmap is attached last, when it is ready to read. If its allocation fails, the
  // detail record obtained just before stays on the cell and serves the next attempt.
  PublishDamageBitmap(detail, bits);
  return true;
}

// --- Ship list and ship --------------------------------------------------------------------

void InitShipListArrays(ShipListAux& aux) {
  aux.values = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
  aux.valueCount = 0;
  aux.shipsA = static_cast<Ship*>(calloc(1, sizeof(Ship)));
  aux.shipCountA = 0;
  aux.shipsB = static_cast<Ship*>(calloc(1, sizeof(Ship)));
  aux.shipCountB = 0;
}

void InitShipList(ShipListRecord& list) {
  list.aux = static_cast<ShipListAux*>(calloc(1, sizeof(ShipListAux)));
  if (list.aux) InitShipListArrays(*list.aux);
  list.count = 0;
}

// Clears only the bits under ActivityCountMask and keeps the ones above it, so the field must not
// simply be set to zero.
static void ClearLowBits(uint16_t& count) { count = static_cast<uint16_t>(count & ~ActivityCountMask); }

// Overwrites the table and name pointers without freeing them, so it is meant for a zeroed or
// destroyed ship; on a live one the tree and strings would leak. Both names are separate heap
// copies that the ship owns until DestroyShip frees them.
void InitShip(Ship& ship, int32_t listIndex) {
  ship.megaChunks = nullptr;
  ship.ComScruffiness = 0.1f;
  ship.MatScruffiness = 0.1f;
  ship.name = CopyString("Default");
  ship.fileName = CopyString("Default");
  ship.lightRecordCounter = 0;
  ship.cacheRecordCounter = 0;
  ship.velX = ship.velY = ship.velZ = 0;
  ship.posX = ship.posY = ship.posZ = -50500000;
  // Bit 0 is cleared, bits 1 and 2 are set and bits 3 to 7 keep their values: 0x00 becomes 0x06
  // and 0xFF becomes 0xFE.
  ship.flags = static_cast<uint8_t>((ship.flags & ~0x07) | 6);
  ClearLowBits(ship.counters.tempCount);
  ClearLowBits(ship.counters.animCount);
  ClearLowBits(ship.counters.dmgCount);
  ship.listIndex = listIndex;
}

// Publishes the new table over whatever was there, so the ship must not have one yet. EnsureLevels
// checks for that, and CreateDefaultShipList calls this right after InitShip has set the pointer
// to null.
int AllocateMegaChunkTable(Ship& ship) {
  MegaChunk* table = static_cast<MegaChunk*>(calloc(LevelEntries, sizeof(MegaChunk)));
  if (!table) return LogError("Could not allocate block");
  PublishMegaChunkTable(ship, table);
  return 1;
}

int CreateDefaultShipList() {
  InitShipList(ShipList);
  ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
  if (!ShipList.ships) return LogError("Could not allocate ship list");
  ShipList.count = 1;
  // Has to come before the table allocation, because InitShip sets megaChunks to null and would
  // lose a table made earlier.
  InitShip(ShipList.ships[0], 0);
  return AllocateMegaChunkTable(ShipList.ships[0]);
}

// --- Lookups -------------------------------------------------------------------------------

// The lookups below serve readers without WorldMutex too (the cursor, the pick buttons, the
// placers' look at the neighbours), so each takes the cell as LoadBlock does.
static void CopyPresentCell(Block* out, const Block& cell) {
  // The cell is read once into a local, so all the fields copied below come from the same read.
  // The reserved bytes are not passed on.
  const Block read = LoadBlock(cell);
  out->material = read.material;
  out->component = read.component;
  out->temperature = read.temperature;
  // The destination keeps its own TempUnStable bit and takes all other flags from the cell.
  out->flags = static_cast<uint8_t>((out->flags & TempUnStable) | (read.flags & ~TempUnStable));
}

BlockLookupResult GetBlock(Block* out, uint16_t x, uint16_t y, uint16_t z, const Ship& ship) {
  const Block* cell;
  BlockLookupResult found = FindBlockLogged(ship, x, y, z, &cell, "Block get attempt outside bounds");
  // Only a present block changes out. With any other result the caller's block keeps its old
  // contents, so the return value must be checked first.
  if (found == BlockFound) CopyPresentCell(out, *cell);
  return found;
}

BlockLookupResult GetBlockSilent(Block* out, int x, int y, int z, const Ship& ship) {
  // The coordinates are plain ints, so a neighbour at -1 arrives here as -1 and is refused
  // quietly. In the uint16_t lookups it would already have wrapped to 65535 and would be logged
  // with that value.
  if (!IsInsideGrid(x, y, z)) return OutOfBounds;
  const Block* cell;
  BlockLookupResult found = FindBlockInGrid(ship, x, y, z, &cell);
  if (found == BlockFound) CopyPresentCell(out, *cell);
  return found;
}

BlockLookupResult GetBlockByIndex(Block* out, uint16_t mega, uint16_t super, uint16_t chunk,
                                  uint16_t block, const Ship& ship) {
  CellRef cell;
  BlockLookupResult found = FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell);
  if (found == BlockFound) {
    const Block source = LoadBlock(*cell.block);
    out->material = source.material;
    out->component = source.component;
    out->temperature = source.temperature;
    // Here the destination keeps its spin bits, where GetBlock keeps TempUnStable, so the two
    // calls are not interchangeable for a block whose flags are already set.
    out->flags = static_cast<uint8_t>((out->flags & BlockSpinMask) | (source.flags & ~BlockSpinMask));
  }
  return found;
}

// The base variant of a cell's component, or 0 when the cell names no catalogue record or
// its base counts as empty ("debug").
static uint16_t TemplateComponent(const Block& cell) {
  const Component* component = ComponentOf(cell.component);
  if (!component) {
    LogWarning("Block names a component outside the catalogue");
    return 0;
  }
  // baseLink is an offset from the component's own index, not an index itself: component 120 with
  // a link of -3 has its base at 117.
  int base = cell.component + component->baseLink;
  // The range is checked before narrowing to 16 bits; otherwise a sum of 65541 would wrap to 5 and
  // silently name an unrelated record.
  const Component* baseRecord = base >= 0 && base <= 0xFFFF ? ComponentOf(static_cast<uint16_t>(base)) : nullptr;
  if (!baseRecord) {
    LogWarning("Component's base variant lies outside the catalogue");
    return 0;
  }
  // Zero doubles as the "no template" answer, so a base at catalogue index 0 is treated as empty
  // too.
  if (strcmp(baseRecord->kind, "debug") == 0) return 0;
  return static_cast<uint16_t>(base);
}

BlockLookupResult GetBlockTemplate(Block* out, uint16_t x, uint16_t y, uint16_t z, const Ship& ship) {
  CellRef cell;
  BlockLookupResult found = FindCellLogged(ship, x, y, z, &cell, "Block get attempt outside bounds");
  if (found != BlockFound) return found;
  const Block read = LoadBlock(*cell.block);
  uint16_t base = TemplateComponent(read);
  // A present block without a usable base is reported as EmptyBlock, so the caller treats it as
  // nothing to copy and out stays unchanged.
  if (!base) return EmptyBlock;
  out->material = read.material;
  out->component = base;
  // The template stands for a new block: it takes the material and base component from the cell,
  // but its state is set to Intact and its temperature to the standard written value, whatever the
  // cell holds.
  SetBlockState(out, Intact);
  out->temperature = WrittenTemperature;
  return BlockFound;
}

BlockLookupResult GetBlockOrientation(uint8_t* flags, uint16_t x, uint16_t y, uint16_t z,
                                      const Ship& ship) {
  CellRef cell;
  BlockLookupResult found = FindCellLogged(ship, x, y, z, &cell, "Block get attempt outside bounds");
  if (found != BlockFound) return found;
  const Block read = LoadBlock(*cell.block);
  // Applies the same test as GetBlockTemplate, so a cell that yields no template yields no
  // orientation either. Only the facing and spin bits of the caller's flags are replaced.
  if (!TemplateComponent(read)) return EmptyBlock;
  constexpr uint8_t orientation = BlockFacingMask | BlockSpinMask;
  *flags = static_cast<uint8_t>((*flags & ~orientation) | (read.flags & orientation));
  return BlockFound;
}

int GetBlockAndGraphicBlockSilent(int x, int y, int z, const Ship& ship, Block** block,
                                  GraphicBlock** graphic) {
  *block = nullptr;
  *graphic = nullptr;
  CellRef cell;
  // Succeeds only if the block is present and has a graphic block; otherwise both outputs stay
  // null. The pointers lead into the ship's own tables, not to copies, so they are valid only as
  // long as the chunk is.
  if (FindCellSilent(ship, x, y, z, &cell) != BlockFound || !cell.graphic) return 0;
  *block = cell.block;
  *graphic = cell.graphic;
  return 1;
}

int IsBlockPresent(uint16_t x, uint16_t y, uint16_t z, const Ship& ship) {
  const Block* cell;
  return FindBlockLogged(ship, x, y, z, &cell, "Block get attempt outside bounds") == BlockFound;
}

int IsBlockPresentSilent(int x, int y, int z, const Ship& ship) {
  if (!IsInsideGrid(x, y, z)) return 0;
  const Block* cell;
  return FindBlockInGrid(ship, x, y, z, &cell) == BlockFound;
}

// --- Origins -------------------------------------------------------------------------------

static void SetOrigin(uint16_t* ox, uint16_t* oy, uint16_t* oz, uint16_t baseX, uint16_t baseY,
                      uint16_t baseZ, uint16_t index, int scale) {
  *ox = static_cast<uint16_t>(baseX + DigitX(index) * scale);
  *oy = static_cast<uint16_t>(baseY + DigitY(index) * scale);
  *oz = static_cast<uint16_t>(baseZ + DigitZ(index) * scale);
}

void SetBlockOrigins(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t block, Ship& ship) {
  CellRef cell;
  // An empty cell is accepted, since origins depend only on position. Only a missing level is an
  // error, because there would be no record to write to.
  if (FindCellByIndex(ship, CellIndices{mega, super, chunk, block}, &cell) < EmptyBlock) {
    LogError("Block origins asked for a missing level");
    return;
  }
  MegaChunk& m = MegaChunkTable(ship)[mega];
  SuperChunk& s = SuperChunkTable(m)[super];
  Chunk& c = *cell.chunk;
  // The order runs from the top down because each level adds to the origin just written for its
  // parent. For indices 1, 2, 53 and 764 the origins are (1000, 0, 0), (1200, 0, 0), (1230, 50, 0)
  // and finally (1234, 56, 7).
  SetOrigin(&m.originX, &m.originY, &m.originZ, 0, 0, 0, mega, 1000);
  SetOrigin(&s.originX, &s.originY, &s.originZ, m.originX, m.originY, m.originZ, super, 100);
  SetOrigin(&c.originX, &c.originY, &c.originZ, s.originX, s.originY, s.originZ, chunk, 10);
  if (cell.graphic)
    SetOrigin(&cell.graphic->x, &cell.graphic->y, &cell.graphic->z, c.originX, c.originY,
              c.originZ, block, 1);
}

void RecomputeOriginsAndGraphicBlocks(Ship& ship) {
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return;
  for (uint16_t mi = 0; mi < LevelEntries; ++mi) {
    MegaChunk& m = megas[mi];
    SuperChunk* supers = SuperChunkTable(m);
    if (!supers) continue;
    // Set before descending, since the super chunks below build on it, and they in turn pass
    // theirs to the chunks. Branches without a child table are skipped and keep their old origins.
    SetOrigin(&m.originX, &m.originY, &m.originZ, 0, 0, 0, mi, 1000);
    for (uint16_t si = 0; si < LevelEntries; ++si) {
      SuperChunk& s = supers[si];
      Chunk* chunks = ChunkTable(s);
      if (!chunks) continue;
      SetOrigin(&s.originX, &s.originY, &s.originZ, m.originX, m.originY, m.originZ, si, 100);
      for (uint16_t ci = 0; ci < LevelEntries; ++ci) {
        Chunk& c = chunks[ci];
        Block* blocks = BlockTable(c);
        if (!blocks) continue;
        SetOrigin(&c.originX, &c.originY, &c.originZ, s.originX, s.originY, s.originZ, ci, 10);
        GraphicBlock* graphics = GraphicBlockTable(c);
        if (!graphics) {
          // A failed allocation skips just this chunk's blocks; the chunk's own origin is already
          // set and the rest of the ship is still processed.
          if (!AllocateGraphicBlockArray(&graphics)) continue;
          PublishGraphicBlockTable(c, graphics);
        }
        for (uint16_t bi = 0; bi < LevelEntries; ++bi) {
          // Graphic blocks of empty cells are not touched, so their coordinates must not be relied
          // on until a block is placed and its origin is set.
          if (!IsPresent(blocks[bi])) continue;
          GraphicBlock& g = graphics[bi];
          SetOrigin(&g.x, &g.y, &g.z, c.originX, c.originY, c.originZ, bi, 1);
        }
      }
    }
  }
}

void RecomputeOriginsAndGraphicBlocksAlt(Ship& ship) { RecomputeOriginsAndGraphicBlocks(ship); }

// --- Freeing -------------------------------------------------------------------------------

void FreeGraphicPointLists(GraphicBlock* g) {
  GraphicDetail* d = GraphicDetailSilent(*g);
  if (!d) return;
  free(d->opaquePoints);
  free(d->opaqueColours);
  free(d->translucentPoints);
  free(d->translucentColours);
  free(d->halfResPoints);
  free(d->halfResColours);
  free(d->quarterResPoints);
  free(d->quarterResColours);
  // Clearing the pointers and counts makes a second call harmless, as free accepts null, and
  // leaves no count that refers to freed points.
  d->opaquePoints = d->translucentPoints = d->halfResPoints = d->quarterResPoints = nullptr;
  d->opaqueColours = d->translucentColours = d->halfResColours = d->quarterResColours = nullptr;
  d->opaqueCount = d->translucentCount = d->halfResCount = d->quarterResCount = 0;
}

// Longer than any chain the catalogue can describe; a corrupt chain still ends.
constexpr int MaxAnimationFrames = 4096;

int FreeGraphicBlockMesh(GraphicBlock* graphic) {
  if (!graphic || !HasMesh(*graphic)) return 0;
  graphic->flags = static_cast<uint8_t>(graphic->flags & ~GraphicMeshDirty);
  FreeGraphicPointLists(graphic);
  GraphicDetail* detail = GraphicDetailSilent(*graphic);  // present: the mesh lives in it
  detail->averageColour[0] = 0;
  // The link is read before it is cleared below. When the head itself carries LastFrameBit, there
  // are no further frames and nextFrame is not followed.
  GraphicBlock* frame = (detail->frameDuration & LastFrameBit) ? nullptr : detail->nextFrame;
  detail->nextFrame = nullptr;
  // The chain is either open (its last frame has bit 7) or closes back on its head.
  for (int freed = 0; frame && frame != graphic && freed < MaxAnimationFrames; ++freed) {
    // The successor must be fetched before the frame's detail record is released, because both the
    // link and the last-frame bit live in that record.
    GraphicBlock* next = (GraphicDetailOf(frame)->frameDuration & LastFrameBit) ? nullptr : GraphicDetailOf(frame)->nextFrame;
    FreeGraphicPointLists(frame);
    FreeGraphicDetail(frame, false);  // the bitmap belongs to the head
    // The later frames are separate heap allocations and are freed one by one. The head is an
    // entry of the chunk's graphic table, so the loop stops on reaching it and never frees it.
    free(frame);
    frame = next;
  }
  // A record left with nothing but the frame bytes goes too: most meshes are freed for good.
  if (!detail->damageBits && detail->cacheRecordId == 0) FreeGraphicDetail(graphic, false);
  return 1;
}

int FreeBlockMeshAt(int x, int y, int z, const Ship& ship) {
  CellRef cell;
  // Empty cells are let through, so a mesh left behind by a block that has been removed is freed
  // as well.
  if (FindCellSilent(ship, x, y, z, &cell) < EmptyBlock || !cell.graphic) return 0;
  return FreeGraphicBlockMesh(cell.graphic);
}

void FreeMeshesAround(int x, int y, int z, const Ship& ship) {
  ForCellAndFaceNeighbours(x, y, z,
                           [&ship](int cx, int cy, int cz) { FreeBlockMeshAt(cx, cy, cz, ship); });
}

int FreeAllMeshes(const Ship& ship) {
  ForEachChunk(ship, [](Chunk& chunk, CellIndices) {
    GraphicBlock* graphics = GraphicBlockTable(chunk);
    if (!graphics) return;
    for (int bi = 0; bi < LevelEntries; ++bi) FreeGraphicBlockMesh(&graphics[bi]);
  });
  return 1;
}

static void FreeChunkContents(Chunk& chunk) {
  GraphicBlock* graphics = GraphicBlockTable(chunk);
  Block* blocks = BlockTable(chunk);
  // The reverse of the order in EnsureChunkBlockTable: the block table is withdrawn first, so a
  // reader that still sees it can also find the graphic table. The old pointers were loaded above
  // because they are needed for freeing.
  PublishBlockTable(chunk, nullptr);
  PublishGraphicBlockTable(chunk, nullptr);
  if (graphics) {
    for (int bi = 0; bi < LevelEntries; ++bi) {
      GraphicBlock& g = graphics[bi];
      // The mesh goes first, since its point lists and animation frames are reached through the
      // detail record. The record follows last, together with the damage bitmap that
      // FreeGraphicBlockMesh leaves alone.
      FreeGraphicBlockMesh(&g);
      free(g.lights);
      FreeGraphicDetail(&g, true);
    }
  }
  FreeGraphicBlockArray(graphics);
  FreeBlockArray(blocks);
  free(chunk.heat);
  chunk.heat = nullptr;
  chunk.counters = ActivityCounters{};
}

void FreeShipChunks(Ship& ship) {
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return;
  for (int mi = 0; mi < LevelEntries; ++mi) {
    MegaChunk& m = megas[mi];
    SuperChunk* supers = SuperChunkTable(m);
    if (supers) {
      PublishSuperChunkTable(m, nullptr);
      for (int si = 0; si < LevelEntries; ++si) {
        Chunk* chunks = ChunkTable(supers[si]);
        if (!chunks) continue;
        PublishChunkTable(supers[si], nullptr);
        // Every entry is passed on, including chunks that never had blocks; for those the loop
        // over graphic blocks is skipped. The chunk table is freed only after all its entries have
        // been emptied.
        for (int ci = 0; ci < LevelEntries; ++ci) FreeChunkContents(chunks[ci]);
        free(chunks);
      }
      free(supers);
    }
    // The mega chunk table itself stays allocated, with zeroed entries that read as having no
    // super chunks. The ship can be filled again straight away; DestroyShip is what releases the
    // table.
    memset(&m, 0, sizeof m);
  }
  ClearLowBits(ship.counters.tempCount);
  ClearLowBits(ship.counters.rmvCount);
  ClearLowBits(ship.counters.animCount);
  ClearLowBits(ship.counters.dmgCount);
}

void DestroyShip(Ship& ship) {
  MegaChunk* megas = MegaChunkTable(ship);
  if (megas) {
    // Must run while the mega chunk table is still published, since it finds all the lower levels
    // through it. Only then is the table withdrawn and freed.
    FreeShipChunks(ship);
    PublishMegaChunkTable(ship, nullptr);
    free(megas);
  }
  free(ship.name);
  free(ship.fileName);
  // The pointers are cleared because the Ship record itself is not freed here. It can be destroyed
  // again without a double free, or set up anew with InitShip.
  ship.name = ship.fileName = nullptr;
  free(ship.stats);
  ship.stats = nullptr;
  free(ship.asteroidFlag);
  ship.asteroidFlag = nullptr;
}

// --- Debug dump ----------------------------------------------------------------------------

static const char* VisibilityName(uint8_t visibility) {
  static const char* const names[4] = {"ErrorVisible ", "Visible", "NotVisible", "MaybeVisible"};
  // The mask keeps the index within the four names whatever the upper bits of the argument hold.
  return names[visibility & 3];
}

int PrintBlockDebug(uint16_t x, uint16_t y, uint16_t z, const Ship& ship) {
  if (!IsInsideGrid(x, y, z)) {
    PrintCoordinates(x, y, z);
    return LogError("Out of bounds. That's not good. What did you do?");
  }
  CellRef cell;
  switch (FindCellSilent(ship, x, y, z, &cell)) {
    case NoMegaChunk: return LogError("No MegaChunk");
    case NoSuperChunk: return LogError("No SuperChunk");
    case NoChunk: return LogError("No Chunk");
    case EmptyBlock: return LogError("Damage wrong");
    default: break;
  }
  if (!cell.graphic) return LogError("Graphic block unallocated");
  const Block& b = *cell.block;
  const GraphicBlock& g = *cell.graphic;
  printf("%ix, %iy, %iz : ", x, y, z);
  printf("%i %i %i %i \n", cell.at.mega, cell.at.super, cell.at.chunk, cell.at.block);
  printf("M  C  D  R \n");
  printf("%i %i %i %i \n", b.material, b.component, BlockStateOf(b.flags), BlockFacingOf(b.flags));
  if (GraphicDetailOf(g)->damageBits) LogInfo("Block has Damage Array");
  printf("#  ID \n");
  if (HasMesh(g)) printf("Cache: %i %i \n", GraphicDetailOf(g)->opaqueCount, GraphicDetailOf(g)->cacheRecordId);
  if (g.lights) {
    printf("Light: %i %i \n", g.lightCount, g.lightRecordId);
    printf("X  Y  Z : R  G  B \n");
    for (int i = 0; i < g.lightCount; ++i) {
      const LightEntry& e = g.lights[i];
      printf("%i %i %i : %i %i %i \n", e.dx, e.dy, e.dz, e.r, e.g, e.b);
    }
  }
  // Temperatures are stored in quarter units, so a raw value of 1180 prints as 295.0.
  printf("Temp: %f \n", b.temperature * 0.25);
  printf("*Checks*\n");
  printf("TempUnStable: %i \n", (b.flags & TempUnStable) ? 1 : 0);
  MegaChunk& m = MegaChunkTable(ship)[cell.at.mega];
  SuperChunk& s = SuperChunkTable(m)[cell.at.super];
  const ActivityCounters* levels[4] = {&ship.counters, &m.counters, &s.counters, &cell.chunk->counters};
  printf("     Ship Mega Super Chunk \n");
  static const char* const rows[4] = {"Temp: %i   %i   %i    %i \n", "Anim: %i   %i   %i    %i \n",
                                      "Dmg:  %i   %i   %i    %i \n", "Rmv:  %i   %i   %i    %i \n"};
  // Paired by position with the format strings above, so both arrays have to be changed together.
  // Each row prints one kind of count for the ship, mega, super and chunk level, which shows at a
  // glance where the counts disagree.
  static const ActivityKind kinds[4] = {ActivityTemp, ActivityAnim, ActivityDmg, ActivityRmv};
  for (int row = 0; row < 4; ++row)
    printf(rows[row], ActivityCount(*levels[0], kinds[row]), ActivityCount(*levels[1], kinds[row]),
           ActivityCount(*levels[2], kinds[row]), ActivityCount(*levels[3], kinds[row]));
  printf("%s\n", VisibilityName(VisibilityOf(g)));
  return 1;
}
